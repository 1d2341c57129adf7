// The browser backend: the emulated PC in a page's <canvas>, at real speed,
// with the page's keyboard and (pointer-locked) mouse.
#pragma once

#include <string>

#include "platform/machine/machine.h"

namespace web {

// Resets the machine and puts it in the page's charge.
void Start(const machine::Settings& settings);

// Shows the screen now, whatever has changed.
void PresentNow();

}  // namespace web
