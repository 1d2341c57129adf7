// The keyboard controller, the BIOS key buffer and the int 33h driver.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "tests/platform/machine_fake_backend.h"

namespace {

using machinetest::FakeBackend;
using machinetest::PowerOn;

TEST(KeyBuffer, HoldsFifteenKeysAndLosesTheSixteenth) {
  FakeBackend backend;
  PowerOn(backend);
  for (uint8_t i = 0; i < 16; ++i) machine::KeyPress(static_cast<uint8_t>(0x10 + i), static_cast<uint8_t>('a' + i));
  EXPECT_EQ(machine::KeysBuffered(), 15);
  // The lost key still reached the controller.
  EXPECT_EQ(ReadScanCode(), 0x1F);
  for (uint8_t i = 0; i < 15; ++i) EXPECT_EQ(ReadKey(), 'a' + i);
  EXPECT_EQ(machine::KeysBuffered(), 0);
  // Room again: the buffer is a ring.
  for (uint8_t i = 0; i < 20; ++i) {
    machine::KeyPress(0x1E, static_cast<uint8_t>('A' + i));
    EXPECT_EQ(ReadKey(), 'A' + i);
  }
  EXPECT_EQ(backend.keyWaits, 0);
}

TEST(KeyBuffer, ExtendedKeyGivesZeroThenItsScanCode) {
  FakeBackend backend;
  PowerOn(backend);
  machine::KeyPress(0x48, 0);  // cursor up
  machine::KeyPress(0x1C, 0x0D);
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(machine::KeysBuffered(), 1);  // the scan code is not a second key
  EXPECT_EQ(ReadKey(), 0x48);
  EXPECT_EQ(ReadKey(), 0x0D);
}

TEST(KeyBuffer, ReadKeyWaitsForTheBackendWhenEmpty) {
  FakeBackend backend;
  PowerOn(backend);
  backend.pendingKeys.push_back({0x01, 0x1B});
  EXPECT_EQ(ReadKey(), 0x1B);
  EXPECT_EQ(backend.keyWaits, 1);
}

TEST(KeyboardPort, LatchesMakeOnPressAndBreakOnRelease) {
  FakeBackend backend;
  PowerOn(backend);
  EXPECT_EQ(ReadScanCode(), 0);
  machine::KeyPress(0x01, 0x1B);
  EXPECT_EQ(ReadScanCode(), 0x01);
  EXPECT_EQ(ReadScanCode(), 0x01);  // reading takes nothing away
  machine::KeyRelease(0x01);
  EXPECT_EQ(ReadScanCode(), 0x81);
  EXPECT_EQ(machine::KeysBuffered(), 1);  // the port never touches the buffer
  machine::KeyPress(0x48, 0);
  machine::KeyRelease(0x48);
  EXPECT_EQ(ReadScanCode(), 0xC8);
}

// A character with no key of its own (the host's input method typed it)
// reaches the buffer as Alt+number-pad entry does, and nothing else.
TEST(KeyBuffer, ATypedCharacterHasScanCodeZeroAndLeavesThePort) {
  FakeBackend backend;
  PowerOn(backend);
  machine::KeyPress(0x1E, 'a');
  machine::KeyRelease(0x1E);
  machine::KeyTyped(0x84);
  EXPECT_EQ(ReadScanCode(), 0x9E);
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 0x84);  // not an extended key: no second half
  EXPECT_EQ(machine::KeysBuffered(), 0);
  for (int i = 0; i < 16; ++i) machine::KeyTyped('x');
  EXPECT_EQ(machine::KeysBuffered(), 15);  // the full buffer drops it as a key
}

TEST(MouseDriver, ResetCentresWithDefaultRangeAndRatio) {
  FakeBackend backend;
  PowerOn(backend);
  machine::MouseMoveTo(5, 7);
  machine::MouseButton(0, true);
  ASSERT_TRUE(MouseReset());
  int16_t x, y;
  uint16_t buttons;
  MouseGetState(x, y, buttons);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 100);
  EXPECT_EQ(buttons, 1);  // still held
  machine::MouseMoveTo(10000, 10000);
  EXPECT_EQ(machine::Mouse().x, 639);
  EXPECT_EQ(machine::Mouse().y, 199);
  // 8 mickeys per 8 units across, 16 down.
  machine::MouseMoveTo(100, 100);
  machine::MouseMotion(8, 16);
  EXPECT_EQ(machine::Mouse().x, 108);
  EXPECT_EQ(machine::Mouse().y, 108);
}

TEST(MouseDriver, AbsentDriverDoesNotAnswer) {
  FakeBackend backend;
  machine::Profile profile;
  profile.mouse = false;
  PowerOn(backend, profile);
  EXPECT_FALSE(MouseReset());
}

TEST(MouseDriver, RangeClampsPositionAndMotion) {
  FakeBackend backend;
  PowerOn(backend);
  ASSERT_TRUE(MouseReset());
  MouseSetRange(16, 20, 100, 50);
  EXPECT_EQ(machine::Mouse().x, 100);  // the centre lay outside
  EXPECT_EQ(machine::Mouse().y, 50);
  machine::MouseMoveTo(-5, 1000);
  EXPECT_EQ(machine::Mouse().x, 16);
  EXPECT_EQ(machine::Mouse().y, 50);
  machine::MouseMotion(-500, -500);
  EXPECT_EQ(machine::Mouse().x, 16);
  EXPECT_EQ(machine::Mouse().y, 20);
  // Given the wrong way round, the driver takes the smaller as minimum.
  MouseSetRange(300, 199, 10, 0);
  machine::MouseMoveTo(1000, -1);
  EXPECT_EQ(machine::Mouse().x, 300);
  EXPECT_EQ(machine::Mouse().y, 0);
}

struct RatioCase {
  int16_t ratio;
  std::vector<int32_t> mickeys;  // motions one after another
  int32_t units;                 // total movement afterwards
};

class MouseRatioTest : public testing::TestWithParam<RatioCase> {};

TEST_P(MouseRatioTest, TurnsMickeysIntoUnitsKeepingTheRest) {
  const RatioCase& c = GetParam();
  FakeBackend backend;
  PowerOn(backend);
  ASSERT_TRUE(MouseReset());
  MouseSetRatio(c.ratio, c.ratio);
  for (int32_t m : c.mickeys) machine::MouseMotion(m, m);
  EXPECT_EQ(machine::Mouse().x - 320, c.units) << c.ratio;
  EXPECT_EQ(machine::Mouse().y - 100, c.units) << c.ratio;
}

// units = mickeys * 8 / ratio, what does not make a whole unit carried on.
INSTANTIATE_TEST_SUITE_P(Table, MouseRatioTest,
                         testing::Values(RatioCase{8, {5}, 5}, RatioCase{16, {1}, 0}, RatioCase{16, {1, 1}, 1},
                                         RatioCase{16, {3, 1}, 2}, RatioCase{4, {3}, 6}, RatioCase{1, {2}, 16},
                                         RatioCase{24, {1, 1, 1}, 1}, RatioCase{24, {-1, -1, -1}, -1},
                                         RatioCase{16, {-3}, -1}, RatioCase{16, {3, -3}, 0},
                                         RatioCase{32, {1, 1, 1, 1, 1, 1, 1, 1}, 2}));

TEST(MouseDriver, IgnoresARatioBelowOne) {
  FakeBackend backend;
  PowerOn(backend);
  ASSERT_TRUE(MouseReset());
  MouseSetRatio(0, -4);
  machine::MouseMotion(8, 16);
  EXPECT_EQ(machine::Mouse().x, 328);
  EXPECT_EQ(machine::Mouse().y, 108);
}

TEST(MouseDriver, ButtonsAreBitZeroLeftAndBitOneRight) {
  FakeBackend backend;
  PowerOn(backend);
  int16_t x, y;
  uint16_t buttons;
  machine::MouseButton(1, true);
  MouseGetState(x, y, buttons);
  EXPECT_EQ(buttons, 2);
  machine::MouseButton(0, true);
  MouseGetState(x, y, buttons);
  EXPECT_EQ(buttons, 3);
  machine::MouseButton(1, false);
  MouseGetState(x, y, buttons);
  EXPECT_EQ(buttons, 1);
}

}  // namespace
