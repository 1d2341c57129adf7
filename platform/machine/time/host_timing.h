// Times every backend keeps alike.
#pragma once

#include <cstdint>

namespace machine {

// A poll moves the emulated clock this much in every backend: a replay
// runs the same session only when each of them steps it alike.
constexpr int64_t kPollNs = 10'000;

// The game stopped aiming when it has not read the mouse for this long
// (it reads it once a frame while a level runs).
constexpr int64_t kAimingGoneNs = 250'000'000;

}  // namespace machine
