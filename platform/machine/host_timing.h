// Times every backend keeps alike.
#pragma once

#include <cstdint>

namespace machine {

// A poll moves the emulated clock this much in every backend: a replay
// runs the same session only when each of them steps it alike.
constexpr int64_t kPollNs = 10'000;

// Host input holds a key or a button down at least this long
// (key_hold.h): the game looks at them once a frame.
constexpr int64_t kMinimumHoldNs = 40'000'000;

// The game stopped aiming when it has not read the mouse for this long
// (it reads it once a frame while a level runs).
constexpr int64_t kAimingGoneNs = 250'000'000;

// Whether the game still aims at `nowNs`, having last read the mouse at
// `lastReadNs` (negative: never), both on one clock.
constexpr bool StillAiming(int64_t lastReadNs, int64_t nowNs) {
  return lastReadNs >= 0 && nowNs - lastReadNs < kAimingGoneNs;
}

}  // namespace machine
