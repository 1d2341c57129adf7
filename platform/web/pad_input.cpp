#include "platform/web/pad_input.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace web {

namespace {

using machine::InputEvent;
using machine::PadButton;

// A reading after a long gap (a hidden tab) moves no further than this.
constexpr int64_t kLongestStepNs = 32'000'000;

}  // namespace

void PadInput::Update(const PadReading& pad, int64_t nowNs, bool aiming, std::vector<InputEvent>& out) {
  for (size_t i = 0; i < pad.buttons.size(); ++i) {
    const std::optional<machine::PcKey> key = machine::PadKeyFor(static_cast<PadButton>(i));
    if (!key || pad.buttons[i] == keyDown_[i]) continue;
    keyDown_[i] = pad.buttons[i];
    if (!keyDown_[i]) {
      out.push_back(InputEvent::Release(key->scanCode));
      continue;
    }
    const std::optional<uint8_t> character = machine::BiosCharacterFor(*key, {});
    out.push_back(character ? InputEvent::Press(key->scanCode, *character) : InputEvent::Latch(key->scanCode));
  }
  trigger_ = machine::TriggerHeld(pad.trigger, trigger_);
  Fire(trigger_ || pad.buttons[static_cast<size_t>(PadButton::kA)], aiming, out);

  const machine::StickVelocity speed = machine::StickSpeed(pad.stickX, pad.stickY, 1.0);
  moving_ = speed != machine::StickVelocity{};
  const int64_t elapsed = lastNs_ < 0 ? 0 : std::clamp<int64_t>(nowNs - lastNs_, 0, kLongestStepNs);
  lastNs_ = nowNs;
  if (!moving_) {
    restX_ = restY_ = 0;
    return;
  }
  restX_ += speed.x * double(elapsed) / 1e9;
  restY_ += speed.y * double(elapsed) / 1e9;
  const double wholeX = std::trunc(restX_), wholeY = std::trunc(restY_);
  restX_ -= wholeX;
  restY_ -= wholeY;
  if (wholeX != 0 || wholeY != 0)
    out.push_back(InputEvent::Motion(static_cast<int32_t>(wholeX), static_cast<int32_t>(wholeY)));
}

// The button goes down only while the game aims: a press on the menu is
// no shot in the level after it. The pad must let go and press again.
void PadInput::Fire(bool down, bool aiming, std::vector<InputEvent>& out) {
  if (down == fireHeld_) return;
  fireHeld_ = down;
  if (down && !aiming) return;
  if (down == firing_) return;
  firing_ = down;
  out.push_back(InputEvent::Button(0, down));
}

void PadInput::Release(std::vector<InputEvent>& out) {
  PadReading none;
  none.trigger = 0;
  Update(none, lastNs_ < 0 ? 0 : lastNs_, false, out);
  trigger_ = false;
}

}  // namespace web
