// A gamepad stick as a mouse: its deflection becomes a speed in mickeys a
// second, with a dead zone round the centre where worn sticks rest, and a
// curve that leaves small deflections slow enough to aim with.
#pragma once

#include <cmath>
#include <cstdint>

namespace sdl {

// SDL's axis range is -32768..32767; sticks at rest read up to about this.
constexpr double kStickDeadZone = 8000.0;
constexpr double kStickFull = 32767.0;
// Full deflection at speed 1: the 640 units across mode 13h in about a
// second at the driver's default ratio.
constexpr double kStickMickeysPerSecond = 640.0;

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

}  // namespace sdl
