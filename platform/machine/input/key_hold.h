// Host input held back until the emulated PC may see it. A key or button
// is held at least kMinimumHoldNs, as a finger holds it: the game reads
// port 60h and the mouse buttons once a frame, and a press and release
// delivered together (synthetic input, a very light tap) would otherwise
// never be seen. Inputs leave in the order they came: everything behind a
// held-back release waits with it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/machine/input/input_event.h"
#include "platform/machine/time/host_timing.h"

namespace machine {

class KeyHoldQueue {
 public:
  void Push(const InputEvent& input) { waiting_.push_back(input); }

  // When the first waiting input may be applied (at or before "now": at
  // once); nothing when none waits.
  std::optional<int64_t> NextDue() const {
    if (waiting_.empty()) return std::nullopt;
    const InputEvent& first = waiting_.front();
    if (first.kind == InputEvent::Kind::kRelease) return keyPressedAt_[first.scanCode] + kMinimumHoldNs;
    if (first.kind == InputEvent::Kind::kButton && !first.down)
      return buttonPressedAt_[ButtonIndex(first.button)] + kMinimumHoldNs;
    return 0;
  }

  // The first waiting input; only while one waits (NextDue).
  const InputEvent& Front() const { return waiting_.front(); }

  // The first waiting input, when it may be applied at `now`; a press's
  // hold starts at that `now`.
  std::optional<InputEvent> Take(int64_t now) {
    const std::optional<int64_t> due = NextDue();
    if (!due || *due > now) return std::nullopt;
    const InputEvent input = waiting_.front();
    waiting_.pop_front();
    if (input.kind == InputEvent::Kind::kPress || input.kind == InputEvent::Kind::kLatch)
      keyPressedAt_[input.scanCode] = now;
    if (input.kind == InputEvent::Kind::kButton && input.down) buttonPressedAt_[ButtonIndex(input.button)] = now;
    return input;
  }

 private:
  static size_t ButtonIndex(int button) { return button == 1 ? 1 : 0; }

  std::deque<InputEvent> waiting_;
  std::array<int64_t, 256> keyPressedAt_{};
  std::array<int64_t, 2> buttonPressedAt_{};
};

}  // namespace machine
