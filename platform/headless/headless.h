// The scripted backend: virtual time, input from a script, screen dumps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"

namespace headless {

// One scheduled command of an input script.
struct Event {
  enum class Kind { kPress, kRelease, kMouseTo, kMouseMove, kButton, kShot };
  int64_t atNs = 0;
  Kind kind = Kind::kPress;
  uint8_t scanCode = 0;   // press, release
  uint8_t charCode = 0;   // press
  int32_t x = 0, y = 0;   // mouse to (pixels), mouse move (mickeys)
  int button = 0;         // 0 left, 1 right
  bool down = false;      // button
  std::string file;       // shot
};

// Turns script text into events in time order; a press carries the BIOS
// character code it gives with the shift state of that moment. On a malformed line:
// false, `errorLine` is its number (from 1) and `error` says what is wrong.
bool ParseScript(std::string_view text, std::vector<Event>& events, int& errorLine,
                 std::string& error);

// Resets the machine and makes it run headless from `script` (text, not a
// path; empty: no input). On a malformed line: false, and `error` is
// "line N: what is wrong".
bool Start(const machine::Settings& settings, std::string_view script, std::string& error);

// Writes the current screen: FILE.dump only when FILE ends in ".dump",
// FILE.png only when it ends in ".png", otherwise FILE.dump and FILE.png.
// False when a file cannot be written.
bool WriteShot(const std::string& file);

// The screen dump: the mode byte, the screen memory (64000 pixels, or the
// 25 text rows of 2-byte cells), the 768 DAC bytes.
std::vector<uint8_t> ScreenDump();

}  // namespace headless
