// Real time on the emulated clock's scale, read by both threads of the
// window backend: nanoseconds since the emulated clock was at 0.
#pragma once

#include <chrono>
#include <cstdint>

namespace sdl {

constexpr int64_t kNsPerMs = 1000000;

// The emulated clock is at 0 now.
void StartRealTime();
int64_t RealNow();
// The host's steady clock, never held: for what the window thread times
// on its own (presents, blinks, notices), which must not jump back when a
// pause ends.
int64_t HostNow();
// The emulated clock stood still for `ns` (a paused game): real time on
// its scale goes on from where it was.
void HoldRealTime(int64_t ns);
// The host moment of real time `ns`, for timed waits.
std::chrono::steady_clock::time_point RealMoment(int64_t ns);

}  // namespace sdl
