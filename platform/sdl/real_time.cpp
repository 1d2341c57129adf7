/*
 * Keeps emulated time as the steady clock minus one shared atomic epoch, which RealMoment adds
 * back to get host moments.
 */
#include "platform/sdl/real_time.h"

#include <atomic>

namespace sdl {

namespace {

using SteadyClock = std::chrono::steady_clock;

// When the emulated clock was at 0, in steady-clock nanoseconds.
std::atomic<int64_t> epochNs{0};

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

}  // namespace

void StartRealTime() { epochNs.store(SteadyNs(), std::memory_order_relaxed); }

int64_t HostNow() { return SteadyNs(); }

// Moving the epoch later hides the pause: started at 1000 and held for 300, a steady clock of 1500
// reads 200.
void HoldRealTime(int64_t ns) { epochNs.fetch_add(ns, std::memory_order_relaxed); }

int64_t RealNow() { return SteadyNs() - epochNs.load(std::memory_order_relaxed); }

SteadyClock::time_point RealMoment(int64_t ns) {
  return SteadyClock::time_point(std::chrono::nanoseconds(ns + epochNs.load(std::memory_order_relaxed)));
}

}  // namespace sdl
