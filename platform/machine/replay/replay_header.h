// A replay's header as the emulated PC takes it: the board's core reads and
// writes the lines (board/core/replay_header.h), the machine gives the
// clock and the machine line their meaning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/core/replay_header.h"
#include "platform/machine/machine.h"

namespace machine {

class ScriptLines;

using board::kReplayFormat;
using board::kReplayHiscoreLimit;
using board::kReplayHiscoreName;

// The comment lines a replay starts with. Absent fields were not given.
struct ReplayHeader {
  bool present = false;  // the first line is "# vuro replay 1"
  std::optional<int64_t> clockSeconds;
  int clockMilliseconds = 0;
  std::optional<Profile> profile;
  std::optional<std::vector<std::string>> switches;
  // "# file vuro.his BASE64": the hiscore file as the session found it.
  std::optional<std::string> hiscoreFile;
};

// Reads the header at the start of `text`; a script without one gives an
// absent header. On a damaged header line: false, with its number and
// what is wrong.
bool ReadReplayHeader(std::string_view text, ReplayHeader& header, int& errorLine, std::string& error);

// The leading lines of a replay header from `lines` (nothing for a plain
// script), for ReadReplayHeader; `lines` is back at its start afterwards.
std::string ReplayHeaderLines(ScriptLines& lines);

// The header lines for a session with these settings and switches, and
// the hiscore file it starts with, if there is one (cut to the limit).
std::string ReplayHeaderText(int64_t clockSeconds, int clockMilliseconds, const Profile& profile,
                             const std::vector<std::string>& switches,
                             const std::optional<std::string>& hiscoreFile = std::nullopt);

}  // namespace machine
