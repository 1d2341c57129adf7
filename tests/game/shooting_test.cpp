#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/game_state.h"
#include "game/shooting.h"
#include "game/targets.h"
#include "platform/machine/machine.h"
#include "tests/game/game_fixture.h"

namespace {

using gametest::GameTest;

class ShootingTest : public GameTest {
 protected:
  void SetUp() override { Start(); }

  // Draws the targets as the frame loop does, then fires with the mouse at
  // (mouseX, mouseY); answers the number of retraces the shot waited for.
  static int ShootWithMouseAt(int mouseX, int mouseY) {
    UpdateTargets();
    const int64_t before = machine::Now();
    Shoot(static_cast<int16_t>(mouseX - 4), static_cast<int16_t>(mouseY - 4));
    const int64_t after = machine::Now();
    int retraces = 0;
    for (int64_t t = machine::NextRetraceEnd(before + 1); t <= after; t = machine::NextRetraceEnd(t + 1)) ++retraces;
    return retraces;
  }

  static std::vector<int16_t> LiveXs() {
    std::vector<int16_t> xs;
    for (int i = 1; i <= LiveTargets(); ++i) {
      const int16_t x = Target(i).x;  // a copy: the record is packed
      xs.push_back(x);
    }
    return xs;
  }
};

TEST_F(ShootingTest, GunsAndPoints) {
  EXPECT_EQ(GunTable(1).name, "PISTOL");
  EXPECT_DOUBLE_EQ(GunTable(1).reloadSeconds, 1.0);
  EXPECT_EQ(GunTable(2).name, "MICROMAG");
  EXPECT_DOUBLE_EQ(GunTable(2).reloadSeconds, 0.4);
  EXPECT_EQ(GunTable(3).name, "SPYDER");
  EXPECT_DOUBLE_EQ(GunTable(3).reloadSeconds, 0.1);
  const uint16_t points[] = {25, 25, 25, 25, 10, 10, 10, 0};
  for (uint8_t animation = 1; animation <= 8; ++animation)
    EXPECT_EQ(PointsFor(animation), points[animation - 1]) << int{animation};
}

// Target 1 (animation 1, 25 points) is a 32 x 20 picture at (100, 100); its
// box runs to (132, 120). Target 2 (animation 5, 10 points) at (133, 121)
// covers (136, 124) with its picture while its box starts past the corner
// (132, 120), so it only makes the pixel test pass there.
TEST_F(ShootingTest, BoxIsTestedAtTheCornerWithInclusiveBounds) {
  struct Case {
    const char* what;
    int mouseX, mouseY;
    std::vector<int16_t> left;  // x of the targets still live
    uint16_t score;
  };
  const Case cases[] = {
      {"corner on the top-left pixel", 104, 104, {133}, 25},
      {"corner left of the box, aim on the picture", 102, 110, {100, 133}, 0},
      {"corner on the right and bottom edges", 136, 124, {133}, 25},
      {"corner one column right of the box", 137, 124, {100, 133}, 0},
      {"corner one row below the box", 136, 125, {100, 133}, 0},
      {"aim on the backdrop", 250, 180, {100, 133}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLiveTargets(0);
    AddStillTarget(1, 100, 100);
    AddStillTarget(5, 133, 121);
    CopyBuffer(BackgroundBuffer(), WorkBuffer());
    Game().score = 0;
    Game().shotTick = 0;
    const int flashes = ShootWithMouseAt(c.mouseX, c.mouseY);
    EXPECT_EQ(LiveXs(), c.left);
    EXPECT_EQ(+Game().score, c.score);
    EXPECT_EQ(flashes, c.score != 0 ? 1 : 0);
    EXPECT_NE(+Game().shotTick, 0);  // a miss reloads too
  }
}

TEST_F(ShootingTest, OpaquePixelOfTheBackdropsIndexMisses) {
  SetAnimation(1, 6, 32, 20, gametest::kBackdropColour);
  AddStillTarget(1, 100, 100);
  EXPECT_EQ(ShootWithMouseAt(104, 104), 0);
  EXPECT_EQ(LiveTargets(), 1);
  EXPECT_EQ(+Game().score, 0);
}

TEST_F(ShootingTest, OneShotRemovesEveryTargetUnderTheCornerWithAFlashEach) {
  AddStillTarget(1, 100, 100);
  AddStillTarget(2, 100, 100);  // moves into place 1 and is tested next
  AddStillTarget(3, 200, 150);
  AddStillTarget(4, 90, 95);
  SetDacColour(0, 10, 20, 30);
  EXPECT_EQ(ShootWithMouseAt(105, 105), 3);
  EXPECT_EQ(LiveXs(), std::vector<int16_t>{200});
  EXPECT_EQ(+Game().score, 75);
  const uint8_t* dac = machine::Dac();
  EXPECT_EQ(dac[0], 0);
  EXPECT_EQ(dac[1], 0);
  EXPECT_EQ(dac[2], 0);
}

TEST_F(ShootingTest, DuckCountsButScoresNothingAndTheScoreWraps) {
  AddStillTarget(8, 100, 100);
  AddStillTarget(3, 100, 100);
  Game().score = 65530;
  EXPECT_EQ(ShootWithMouseAt(104, 104), 2);
  EXPECT_EQ(LiveTargets(), 0);
  EXPECT_EQ(+Game().score, 19);  // 65530 + 0 + 25 - 65536
}

TEST_F(ShootingTest, ShotTickIsTheTickCountOfTheShot) {
  AddStillTarget(1, 100, 100);
  const uint32_t before = ReadTicks();
  ShootWithMouseAt(250, 180);
  EXPECT_GE(static_cast<uint32_t>(Game().shotTick), before);
  EXPECT_LE(static_cast<uint32_t>(Game().shotTick), ReadTicks());
}

}  // namespace
