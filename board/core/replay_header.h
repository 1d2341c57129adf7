// The comment lines a replay starts with: written by the game's recorder,
// read by the game before it replays and by vuro-board before it verifies,
// all through these functions, so that both take exactly the same headers.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/core/hiscore_file.h"

namespace board {

constexpr int kReplayFormat = 1;
// The one file a replay carries, and the most of it the game ever reads.
constexpr std::string_view kReplayHiscoreName = kHiscoreFileName;
constexpr size_t kReplayHiscoreLimit = kHiscoreFileBytes;

// Whether the first line of a text opens a replay's header ("# vuro replay
// " and a format); a plain input script has none.
bool OpensReplayHeader(std::string_view firstLine);
// Whether a line after the first still belongs to the header: a comment.
bool ContinuesReplayHeader(std::string_view line);

// The header's fields, absent where no line gave them. The clock and the
// machine are the text of their lines: what they mean is the game's.
struct ReplayHeader {
  bool present = false;                // the first line opens a header of format 1
  std::optional<std::string> clock;    // YYYY-MM-DD HH:MM:SS, maybe .mmm
  std::optional<std::string> machine;  // VURO_MACHINE's form
  std::optional<std::vector<std::string>> switches;
  // "# file vuro.his BASE64": the hiscore file as the session found it.
  std::optional<std::string> hiscoreFile;
  // The header's lines, the first included: the input starts after them.
  int lines = 0;
};

// Checks a line's value as it is read, so that the first damaged line is
// the one reported: false with `error` set.
using HeaderValueCheck = std::function<bool(std::string_view value, std::string& error)>;
struct HeaderChecks {
  HeaderValueCheck clock;  // after the clock's shape is checked here
  HeaderValueCheck machine;
};

// Reads the header at the start of `text`; a text without one gives an
// absent header. On a damaged header line: false, with its number (from 1)
// and what is wrong.
bool ReadReplayHeader(std::string_view text, ReplayHeader& header, int& errorLine, std::string& error,
                      const HeaderChecks& checks = {});

// The header's lines for these values; the hiscore file, if there is one,
// cut to what the game reads of it.
std::string ReplayHeaderText(std::string_view clock, std::string_view machine, const std::vector<std::string>& switches,
                             const std::optional<std::string>& hiscoreFile = std::nullopt);

}  // namespace board
