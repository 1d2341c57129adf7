// The scripted backend: virtual time, input from a script, screen dumps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/replay/script_reader.h"

namespace headless {

// Scripts are read by the emulated PC's own reader, which the window
// shares for replays.
using Event = machine::InputEvent;
using machine::ParseScript;

// Resets the machine and makes it run headless from `script` (text, not a
// path; empty: no input). On a malformed line: false, and `error` is
// "line N: what is wrong".
bool Start(const machine::Settings& settings, std::string_view script, std::string& error);
// The same from a reader, which is checked whole first and then read as
// the clock needs its events.
bool StartReading(const machine::Settings& settings, machine::ScriptReader script, std::string& error);

// Writes the current screen: FILE.dump only when FILE ends in ".dump",
// FILE.png only when it ends in ".png", otherwise FILE.dump and FILE.png.
// False when a file cannot be written.
bool WriteShot(const std::string& file);

// VURO_SIGNATURE_SHOTS=NAME: empties NAME.txt; then each SignatureShot
// writes the screen to NAME-N.png (N from 1) and the line "N NS SCORE
// NAME" to NAME.txt (NS: nanoseconds since the start). False, with a
// line on standard error, when NAME.txt cannot be written; the run goes
// on without pictures.
bool StartSignatureShots(const std::string& name);
void SignatureShot(std::string_view name, int32_t score);

// The screen dump: the mode byte, the screen memory (64000 pixels, or the
// 25 text rows of 2-byte cells), the 768 DAC bytes.
std::vector<uint8_t> ScreenDump();

}  // namespace headless
