#include "platform/web/touch_input.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace web {

namespace {

using machine::InputEvent;

constexpr uint8_t kScanSpace = 0x39;

int32_t Units(double at, double size, int32_t units) {
  if (!(size > 0)) return 0;
  return std::clamp(static_cast<int32_t>(std::floor(at / size * units)), 0, units - 1);
}

}  // namespace

InputEvent MoveToUnder(const TouchSpot& spot) {
  return InputEvent::MoveTo(Units(spot.x, spot.width, 640), Units(spot.y, spot.height, 200));
}

void TouchInput::Start(long finger, const TouchSpot& spot, TouchScreen screen, std::vector<InputEvent>& out) {
  if (aiming_) return;  // a second finger while one aims
  switch (screen) {
    case TouchScreen::kText:
      // "press a key": Space, the key that does nothing else anywhere.
      out.push_back(InputEvent::Press(kScanSpace, ' '));
      out.push_back(InputEvent::Release(kScanSpace));
      return;
    case TouchScreen::kAiming:
      finger_ = finger;
      aiming_ = true;
      // The position first: the frame that sees the button sees it there.
      out.push_back(MoveToUnder(spot));
      out.push_back(InputEvent::Button(0, true));
      return;
    case TouchScreen::kOther: return;
  }
}

void TouchInput::Move(long finger, const TouchSpot& spot, std::vector<InputEvent>& out) {
  if (aiming_ && finger == finger_) out.push_back(MoveToUnder(spot));
}

void TouchInput::End(long finger, std::vector<InputEvent>& out) {
  if (aiming_ && finger == finger_) Release(out);
}

void TouchInput::Release(std::vector<InputEvent>& out) {
  if (!aiming_) return;
  aiming_ = false;
  out.push_back(InputEvent::Button(0, false));
}

}  // namespace web
