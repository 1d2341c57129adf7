// The page's gamepads (the Gamepad API, read a few times a frame) as the
// PC's mouse and keys, through the mapping the window uses
// (platform/machine/input/pad_mapping.h). Each reading is compared with the last:
// a button that went down presses its key, one that came up (or whose pad
// was unplugged) releases it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine/input/input_event.h"
#include "platform/machine/input/pad_mapping.h"

namespace web {

// All pads read together: a button held on any of them is held.
struct PadReading {
  std::array<bool, 8> buttons{};   // by machine::PadButton
  int32_t stickX = 0, stickY = 0;  // -32768..32767
  int32_t trigger = 0;             // the right trigger, 0..32767
};

class PadInput {
 public:
  // `aiming`: the game reads the mouse (a level runs); only then does a
  // shot go off. `nowNs` is the emulated clock.
  void Update(const PadReading& pad, int64_t nowNs, bool aiming, std::vector<machine::InputEvent>& out);
  // Whatever the pads held is let go (the page lost the focus).
  void Release(std::vector<machine::InputEvent>& out);
  // The stick is pushed: it wants reading often.
  bool Moving() const { return moving_; }

 private:
  void Fire(bool down, bool aiming, std::vector<machine::InputEvent>& out);

  std::array<bool, 8> keyDown_{};
  bool trigger_ = false, firing_ = false, fireHeld_ = false;
  bool moving_ = false;
  int64_t lastNs_ = -1;
  double restX_ = 0, restY_ = 0;  // fractions of a mickey, for the next reading
};

}  // namespace web
