// The browser backend: the emulated PC in a page's <canvas>, at real speed,
// with the page's keyboard and (pointer-locked) mouse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/input/input_event.h"

#include "platform/machine/machine.h"

namespace web {

// Resets the machine and puts it in the page's charge.
void Start(const machine::Settings& settings);

// Shows the screen now, whatever has changed.
void PresentNow();

// Plays a replay's input, at its instants, instead of the page's: no page
// input reaches the game from now on. From `fromNs` (t=) on: the game runs
// there without presenting, then at real time.
void Watch(std::vector<machine::InputEvent> events, int64_t fromNs);

}  // namespace web
