// The window backend.
#pragma once

#include <string>

#include "platform/machine/machine.h"

namespace sdl {

// Resets the machine and opens the window. False with `error` when no
// window can be opened.
bool Start(const machine::Settings& settings, std::string& error);

}  // namespace sdl
