// When input reaches the emulated PC. Every backend hands its input over
// as InputEvents: the headless one a script's, each with its instant; the
// window and the page their host's, each with the host time it came at.
// One rule gives host input its instant, and the emulated PC sees every
// event when its clock gets there, inside whatever operation runs then.
// The recorder writes those instants down, so a session replays exactly,
// whichever backend it was played in.
//
// The rule: host input reaches the PC at the first whole millisecond after
//   - the emulated clock, while the program runs (a wait, a poll): the
//     player reacted to the frame of the clock, which is older than real
//     time on a host that fell behind;
//   - the later of the clock and the host time the input came at, while the
//     program waits for a key: the clock stands still then, and a key comes
//     at real time;
// and never before host input that came ahead of it, nor a key's or a
// button's release before its minimum hold (key_hold.h) is over.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include "platform/machine/input_event.h"
#include "platform/machine/key_hold.h"

namespace machine {

// The event reaches the emulated PC at its instant: the clock moves there
// (never back) and the input goes in (Apply, recorded when a replay is
// written). False for the kinds that are the backend's own (a shot).
bool Deliver(const InputEvent& event);

// What the program is doing as the backend hands host input over.
enum class ProgramState { kRunning, kAwaitingKey };

// The instant the rule gives host input that came at `hostNs`, before the
// holds and the order: the first whole millisecond after the clock, or
// after the host time too while a key is awaited.
int64_t HostInputInstant(int64_t clockNs, int64_t hostNs, ProgramState state);

class HostInputSchedule {
 public:
  // Host input that came at `hostNs`: real time on the emulated clock's
  // scale. It waits for Settle.
  void Push(InputEvent input, int64_t hostNs);
  // Input with an instant of its own (a replay's lines), in time order:
  // scheduled as it is, with host input fitted in between by instant.
  void Play(std::vector<InputEvent> events);
  // Gives the host input pushed so far its instant, the clock at
  // `clockNs`.
  void Settle(int64_t clockNs, ProgramState state);

  // The instant of the first input scheduled; nothing when none is.
  std::optional<int64_t> NextAt() const;
  // Host input waits for Settle: when its first one could be given an
  // instant (0: at once), for a backend that sleeps until then.
  std::optional<int64_t> NextPushedDue() const { return held_.NextDue(); }
  // Delivers what is scheduled up to `ns`, each at its own instant; the
  // number delivered.
  int DeliverUntil(int64_t ns);
  bool Empty() const { return scheduled_.empty(); }

 private:
  void Insert(InputEvent event);

  // Pushed, not yet settled: each event's atNs is the host time it came at.
  KeyHoldQueue held_;
  std::deque<InputEvent> scheduled_;  // in time order
  int64_t lastHostAt_ = std::numeric_limits<int64_t>::min();
};

}  // namespace machine
