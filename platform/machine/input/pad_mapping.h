// A gamepad as the PC's mouse and keys, the same for every backend: the
// left stick's deflection becomes a speed in mickeys a second (a dead zone
// round the centre where worn sticks rest, and a curve that leaves small
// deflections slow enough to aim with), the right trigger and A fire, the
// other buttons are the keys the menu and the screens read.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/machine/input/pc_keys.h"

namespace machine {

// Axes in -32768..32767 (SDL's range; the browser's -1..1 is scaled to it);
// sticks at rest read up to about the dead zone.
constexpr double kStickDeadZone = 8000.0;
constexpr double kStickFull = 32767.0;
// Full deflection at speed 1: the 640 units across mode 13h in about a
// second at the driver's default ratio.
constexpr double kStickMickeysPerSecond = 640.0;
// The right trigger (0..32767) fires past the upper mark and lets go below
// the lower one, so a trigger resting half-way does not chatter.
constexpr int32_t kTriggerDown = 16000, kTriggerUp = 8000;

struct StickVelocity {
  double x = 0, y = 0;  // mickeys a second
  bool operator==(const StickVelocity&) const = default;
};

// The dead zone is round (the stick's distance from the centre, not each
// axis alone), so a diagonal is as easy as a straight push; beyond it the
// speed grows with the square of the deflection.
inline StickVelocity StickSpeed(int32_t axisX, int32_t axisY, double speed) {
  const double length = std::hypot(double(axisX), double(axisY));
  if (length <= kStickDeadZone) return {};
  const double reach = std::fmin(1.0, (length - kStickDeadZone) / (kStickFull - kStickDeadZone));
  const double scale = speed * kStickMickeysPerSecond * reach * reach / length;
  return {axisX * scale, axisY * scale};
}

inline bool TriggerHeld(int32_t value, bool wasHeld) {
  if (value > kTriggerDown) return true;
  if (value < kTriggerUp) return false;
  return wasHeld;
}

enum class PadButton { kA, kB, kBack, kStart, kDpadUp, kDpadDown, kDpadLeft, kDpadRight };

// The PC key a button stands for; nothing for A, which fires.
inline std::optional<PcKey> PadKeyFor(PadButton button) {
  switch (button) {
    case PadButton::kA: return std::nullopt;
    case PadButton::kB:
    case PadButton::kBack: return PcKey{0x01, KeyGroup::kMain};   // Esc
    case PadButton::kStart: return PcKey{0x1C, KeyGroup::kMain};  // Enter
    case PadButton::kDpadUp: return PcKey{0x48, KeyGroup::kFunction};
    case PadButton::kDpadDown: return PcKey{0x50, KeyGroup::kFunction};
    case PadButton::kDpadLeft: return PcKey{0x4B, KeyGroup::kFunction};
    case PadButton::kDpadRight: return PcKey{0x4D, KeyGroup::kFunction};
  }
  return std::nullopt;
}

}  // namespace machine
