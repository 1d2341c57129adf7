// Input scripts: the headless mode's input, and the form replays are
// written in. Both backends read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"

namespace machine {

// One scheduled command of an input script.
struct ScriptEvent {
  enum class Kind { kPress, kRelease, kTyped, kMouseTo, kMouseMove, kButton, kShot, kClose };
  int64_t atNs = 0;
  Kind kind = Kind::kPress;
  uint8_t scanCode = 0;   // press, release
  uint8_t charCode = 0;   // press, typed
  // Press: the character code was given on the line and the shift state
  // does not change it.
  bool charGiven = false;
  bool portOnly = false;  // press: port 60h only, nothing buffered
  int32_t x = 0, y = 0;   // mouse to (pixels), mouse move (mickeys)
  int32_t unitsX = 0;     // mouse to: the column in driver units
  int button = 0;         // 0 left, 1 right
  bool down = false;      // button
  std::string file;       // shot
};

// Turns script text into events in time order; a press carries the BIOS
// character code it gives with the shift state of that moment. On a
// malformed line: false, `errorLine` is its number (from 1) and `error`
// says what is wrong.
bool ParseScript(std::string_view text, std::vector<ScriptEvent>& events, int& errorLine,
                 std::string& error);

// Puts an event's input into the emulated PC: keyboard, mouse or a close
// request. False for a shot, which is the backend's to write.
bool ApplyScriptEvent(const ScriptEvent& event);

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

constexpr int kReplayFormat = 1;
// The one file a replay carries, and the most of it the game ever reads.
constexpr std::string_view kReplayHiscoreName = "vuro.his";
constexpr size_t kReplayHiscoreLimit = 207;

// Reads the header at the start of `text`; a script without one gives an
// absent header. On a damaged header line: false, with its number and
// what is wrong.
bool ReadReplayHeader(std::string_view text, ReplayHeader& header, int& errorLine, std::string& error);

// The header lines for a session with these settings and switches, and
// the hiscore file it starts with, if there is one (cut to the limit).
std::string ReplayHeaderText(int64_t clockSeconds, int clockMilliseconds, const Profile& profile,
                             const std::vector<std::string>& switches,
                             const std::optional<std::string>& hiscoreFile = std::nullopt);

// A key's name in scripts: its own where it has one, else 0xHH.
std::string ScriptKeyName(uint8_t scanCode);

}  // namespace machine
