// The gamepad as a mouse and keys: the left stick still round the centre,
// slow for small pushes, the whole screen in about a second at full
// deflection; the trigger steady; each button the key the window names.
#include <gtest/gtest.h>

#include "platform/machine/input/pad_mapping.h"

namespace {

using machine::StickSpeed;
using machine::StickVelocity;

TEST(PadMapping, RestsInsideARoundDeadZone) {
  // Worn sticks rest off centre; a diagonal rest as far out counts as rest
  // too, where a square zone would let it drift.
  const int32_t rests[][2] = {{0, 0}, {7000, 0}, {0, -7000}, {5600, 5600}, {-5600, -5600}};
  for (const auto& rest : rests)
    EXPECT_EQ(StickSpeed(rest[0], rest[1], 1.0), StickVelocity{}) << rest[0] << "," << rest[1];
  EXPECT_NE(StickSpeed(9000, 0, 1.0), StickVelocity{});
}

TEST(PadMapping, FullDeflectionCrossesTheScreenInASecondTimesTheSpeed) {
  EXPECT_NEAR(StickSpeed(32767, 0, 1.0).x, 640.0, 1.0);
  EXPECT_NEAR(StickSpeed(-32768, 0, 1.0).x, -640.0, 1.0);
  EXPECT_NEAR(StickSpeed(0, 32767, 2.5).y, 1600.0, 1.0);
  EXPECT_NEAR(StickSpeed(0, 32767, 2.5).x, 0.0, 1e-9);
  // A corner is no faster than a straight push.
  const StickVelocity corner = StickSpeed(32767, 32767, 1.0);
  EXPECT_NEAR(std::hypot(corner.x, corner.y), 640.0, 1.0);
  EXPECT_NEAR(corner.x, corner.y, 1e-9);
}

TEST(PadMapping, HalfwayIsMuchSlowerThanHalfSpeed) {
  // The curve leaves room to aim: half the travel beyond the dead zone
  // gives a quarter of the speed.
  const double halfway = (machine::kStickDeadZone + machine::kStickFull) / 2;
  EXPECT_NEAR(StickSpeed(static_cast<int32_t>(halfway), 0, 1.0).x, 160.0, 1.0);
  double last = 0;
  for (int32_t x = 8500; x <= 32767; x += 2000) {
    const double speed = StickSpeed(x, 0, 1.0).x;
    EXPECT_GT(speed, last) << x;
    last = speed;
  }
}

TEST(PadMapping, TheTriggerFiresPastTheUpperMarkAndLetsGoBelowTheLower) {
  struct Case {
    int32_t value;
    bool wasHeld, held;
  } cases[] = {{0, false, false},  {16001, false, true}, {12000, false, false}, {12000, true, true},
               {8000, true, true}, {7999, true, false},  {32767, true, true}};
  for (const Case& c : cases)
    EXPECT_EQ(machine::TriggerHeld(c.value, c.wasHeld), c.held) << c.value << " " << c.wasHeld;
}

TEST(PadMapping, ButtonsAreTheKeysOfTheMenuAndTheScreens) {
  using machine::PadButton;
  struct Case {
    PadButton button;
    uint8_t scanCode;
    uint8_t character;  // what the BIOS buffers: 0 for the grey arrows
  } cases[] = {{PadButton::kB, 0x01, 27},       {PadButton::kBack, 0x01, 27},    {PadButton::kStart, 0x1C, 13},
               {PadButton::kDpadUp, 0x48, 0},   {PadButton::kDpadDown, 0x50, 0}, {PadButton::kDpadLeft, 0x4B, 0},
               {PadButton::kDpadRight, 0x4D, 0}};
  for (const Case& c : cases) {
    const std::optional<machine::PcKey> key = machine::PadKeyFor(c.button);
    ASSERT_TRUE(key) << c.scanCode;
    EXPECT_EQ(key->scanCode, c.scanCode);
    EXPECT_EQ(machine::BiosCharacterFor(*key, {}), c.character) << c.scanCode;
  }
  EXPECT_FALSE(machine::PadKeyFor(PadButton::kA)) << "A fires, it is no key";
}

}  // namespace
