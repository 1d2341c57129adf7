// How the window's program starts and ends where nobody reads standard
// error (the desktop entry): the start's checks and the message boxes.
#pragma once

#include <cstdint>

namespace sdl {

// Started with VURO_NO_TERMINAL=1.
bool NoTerminal();
// The end of the program as Halt's handler: a run-time error is shown in
// a message box first, since the window is gone before it can be read.
[[noreturn]] void EndWithABox(uint8_t exitCode);

}  // namespace sdl
