// The gamepad's left stick as a mouse: still round the centre, slow for
// small pushes, the whole screen in about a second at full deflection.
#include <gtest/gtest.h>

#include "platform/sdl/pad_stick.h"

namespace {

using sdl::StickSpeed;
using sdl::StickVelocity;

TEST(PadStick, RestsInsideARoundDeadZone) {
  // Worn sticks rest off centre; a diagonal rest as far out counts as rest
  // too, where a square zone would let it drift.
  const int32_t rests[][2] = {{0, 0}, {7000, 0}, {0, -7000}, {5600, 5600}, {-5600, -5600}};
  for (const auto& rest : rests) EXPECT_EQ(StickSpeed(rest[0], rest[1], 1.0), StickVelocity{}) << rest[0] << "," << rest[1];
  EXPECT_NE(StickSpeed(9000, 0, 1.0), StickVelocity{});
}

TEST(PadStick, FullDeflectionCrossesTheScreenInASecondTimesTheSpeed) {
  EXPECT_NEAR(StickSpeed(32767, 0, 1.0).x, 640.0, 1.0);
  EXPECT_NEAR(StickSpeed(-32768, 0, 1.0).x, -640.0, 1.0);
  EXPECT_NEAR(StickSpeed(0, 32767, 2.5).y, 1600.0, 1.0);
  EXPECT_NEAR(StickSpeed(0, 32767, 2.5).x, 0.0, 1e-9);
  // A corner is no faster than a straight push.
  const StickVelocity corner = StickSpeed(32767, 32767, 1.0);
  EXPECT_NEAR(std::hypot(corner.x, corner.y), 640.0, 1.0);
  EXPECT_NEAR(corner.x, corner.y, 1e-9);
}

TEST(PadStick, HalfwayIsMuchSlowerThanHalfSpeed) {
  // The curve leaves room to aim: half the travel beyond the dead zone
  // gives a quarter of the speed.
  const double halfway = (sdl::kStickDeadZone + sdl::kStickFull) / 2;
  EXPECT_NEAR(StickSpeed(static_cast<int32_t>(halfway), 0, 1.0).x, 160.0, 1.0);
  double last = 0;
  for (int32_t x = 8500; x <= 32767; x += 2000) {
    const double speed = StickSpeed(x, 0, 1.0).x;
    EXPECT_GT(speed, last) << x;
    last = speed;
  }
}

}  // namespace
