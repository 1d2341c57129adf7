#include "platform/machine/host_input_schedule.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/machine/machine.h"

namespace machine {

namespace {

constexpr int64_t kMsNs = 1'000'000;

// Whole milliseconds keep a recorded replay's waits exact.
int64_t NextWholeMs(int64_t ns) { return (ns / kMsNs + 1) * kMsNs; }

}  // namespace

bool Deliver(const InputEvent& event) {
  SetNow(event.atNs);
  return Apply(event);
}

int64_t HostInputInstant(int64_t clockNs, int64_t hostNs, ProgramState state) {
  return NextWholeMs(state == ProgramState::kAwaitingKey ? std::max(clockNs, hostNs) : clockNs);
}

void HostInputSchedule::Push(InputEvent input, int64_t hostNs) {
  input.atNs = hostNs;
  held_.Push(input);
}

void HostInputSchedule::Play(std::vector<InputEvent> events) {
  for (InputEvent& event : events) Insert(std::move(event));
}

void HostInputSchedule::Settle(int64_t clockNs, ProgramState state) {
  // A release waits out its key's minimum hold, everything behind it with
  // it; KeyHoldQueue starts a hold at the instant its press is given.
  while (const std::optional<int64_t> due = held_.NextDue()) {
    const int64_t at = std::max({HostInputInstant(clockNs, held_.Front().atNs, state), *due, lastHostAt_});
    InputEvent event = *held_.Take(at);
    event.atNs = at;
    lastHostAt_ = at;
    Insert(std::move(event));
  }
}

void HostInputSchedule::Insert(InputEvent event) {
  // After everything at the same instant: the order it was given in.
  const auto after = std::upper_bound(scheduled_.begin(), scheduled_.end(), event.atNs,
                                      [](int64_t at, const InputEvent& e) { return at < e.atNs; });
  scheduled_.insert(after, std::move(event));
}

std::optional<int64_t> HostInputSchedule::NextAt() const {
  if (scheduled_.empty()) return std::nullopt;
  return scheduled_.front().atNs;
}

int HostInputSchedule::DeliverUntil(int64_t ns) {
  int delivered = 0;
  while (!scheduled_.empty() && scheduled_.front().atNs <= ns) {
    const InputEvent event = std::move(scheduled_.front());
    scheduled_.pop_front();
    // A replay's shots are the headless mode's: skipped here.
    Deliver(event);
    ++delivered;
  }
  return delivered;
}

}  // namespace machine
