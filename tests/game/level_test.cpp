#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "game/level.h"
#include "game/targets.h"
#include "tests/game/game_fixture.h"

namespace {

using gametest::GameTest;

TEST(LevelTableTest, RowsOneToEightAndNothingElse) {
  const LevelRow expected[] = {{70, 25}, {60, 30}, {50, 28}, {40, 25}, {30, 20}, {20, 15}, {10, 10}, {5, 30}};
  for (int level = 1; level <= 8; ++level) {
    const LevelRow* row = LevelTable(level);
    ASSERT_NE(row, nullptr) << level;
    EXPECT_EQ(row->timeLeft, expected[level - 1].timeLeft) << level;
    EXPECT_EQ(row->levelTargets, expected[level - 1].levelTargets) << level;
  }
  for (int level : {0, 9, 10, 255}) EXPECT_EQ(LevelTable(level), nullptr) << level;
}

struct TickCase {
  int32_t since;
  uint32_t now;
  bool expected;
};

TEST(TickTest, ReloadNeeds19Or8Or2WholeTicks) {
  struct GunCase {
    uint8_t gun;
    std::vector<TickCase> cases;
  };
  const GunCase guns[] = {
      {1, {{1000, 1018, false}, {1000, 1019, true}}},
      {2, {{1000, 1007, false}, {1000, 1008, true}}},
      {3, {{1000, 1001, false}, {1000, 1002, true}}},
      // Shot 10 ticks before midnight: the count restarted from 0.
      {1, {{1573030, 8, false}, {1573030, 9, true}}},
  };
  for (const GunCase& g : guns)
    for (const TickCase& c : g.cases)
      EXPECT_EQ(GunReloaded(c.since, c.now, g.gun), c.expected)
          << "gun " << int{g.gun} << " shot " << c.since << " now " << c.now;
}

TEST(TickTest, ASecondIsCountedAfter19Ticks) {
  const TickCase cases[] = {
      {500, 518, false},    {500, 519, true},    {500, 600, true},
      {1573039, 17, false}, {1573039, 18, true},  // across midnight
      {0, 0, false},
  };
  for (const TickCase& c : cases) EXPECT_EQ(SecondCounted(c.since, c.now), c.expected) << c.since << " -> " << c.now;
}

class LevelTest : public GameTest {};

TEST_F(LevelTest, LevelStartAppliesTheTableAndCarriesLevel9On) {
  Start();
  struct Case {
    uint8_t level;
    int32_t timeLeftBefore;
    int32_t timeLeft;
    int targets;
  };
  const Case cases[] = {
      {1, 0, 70, 26}, {2, 7, 60, 31}, {3, 0, 50, 29}, {4, 0, 40, 26}, {5, 0, 30, 21},
      {6, 0, 20, 16}, {7, 0, 10, 11}, {8, 9, 5, 31},  {9, 3, 3, 31},  // time left of level 8, 30 + 1 targets
      {10, 0, 0, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << int{c.level});
    Game().level = c.level;
    Game().timeLeft = c.timeLeftBefore;
    SetLiveTargets(12);
    StartLevel();
    EXPECT_EQ(+Game().timeLeft, c.timeLeft);
    EXPECT_EQ(LiveTargets(), c.targets);
    EXPECT_EQ(LevelTargets(), c.targets - 1);
  }
}

TEST_F(LevelTest, BonusPaysTenPerSecondModulo65536) {
  Start();
  struct Case {
    uint16_t score;
    int32_t timeLeft;
    uint16_t expected;
  };
  const Case cases[] = {
      {0, 70, 700},      {1000, 3, 1030}, {65500, 10, 64},  // 65600 - 65536
      {100, 6554, 104},                                     // 65540 wraps to 4
      {65535, 0, 65535},
  };
  for (const Case& c : cases) {
    Game().score = c.score;
    Game().timeLeft = c.timeLeft;
    Game().level = 4;
    SetLiveTargets(0);
    EXPECT_TRUE(EndLevel());
    EXPECT_EQ(+Game().score, c.expected) << c.score << " + 10 * " << c.timeLeft;
    EXPECT_EQ(+Game().level, 5);
    EXPECT_EQ(+Game().timeLeft, c.timeLeft);
  }
  SetLiveTargets(1);
  Game().score = 10;
  EXPECT_FALSE(EndLevel());
  EXPECT_EQ(+Game().score, 10);
  EXPECT_EQ(+Game().level, 5);
}

TEST_F(LevelTest, LoopEndsOnNoTimeOrNoTargetsBeforeDrawing) {
  Start();
  StartLevel();
  Game().timeLeft = 0;
  WorkBuffer().pixels[0] = 1;
  EXPECT_FALSE(RunFramePass());
  EXPECT_EQ(WorkBuffer().pixels[0], 1);
  Game().timeLeft = 5;
  SetLiveTargets(0);
  EXPECT_FALSE(RunFramePass());
  SetLiveTargets(3);
  EXPECT_TRUE(RunFramePass());
}

TEST_F(LevelTest, EscHeldEndsTheLoop) {
  Start("wait 100\npress esc\n");
  StartLevel();
  int passes = 0;
  while (RunFramePass()) ++passes;
  // 100 ms of passes at 70 Hz, then the pass that sees Esc ends the loop.
  EXPECT_GE(passes, 6);
  EXPECT_LE(passes, 8);
  EXPECT_GT(+Game().timeLeft, 0);
  EXPECT_GT(LiveTargets(), 0);
  EXPECT_FALSE(EndLevel());
}

// Aims at a still target with the button held from the start.
class ShotLoopTest : public GameTest {
 protected:
  void StartAiming(const std::string& clock = "1998-03-05 12:00:00") {
    Start("mouse 250 180\nbutton left down\n", clock);
    Game().level = 1;
    StartLevel();
    SetLiveTargets(0);
    AddStillTarget(1, 20, 50);  // never under the crosshair
  }
};

TEST_F(ShotLoopTest, HeldButtonFiresAgainOnlyAfterTheReload) {
  struct Case {
    uint8_t gun;
    int ticks;
  };
  for (const Case c : {Case{1, 19}, Case{2, 8}, Case{3, 2}}) {
    SCOPED_TRACE(testing::Message() << "gun " << int{c.gun});
    StartAiming();
    Game().gun = c.gun;
    Game().timeLeft = 1000;
    std::vector<int32_t> shots;
    int32_t previous = Game().shotTick;
    while (shots.size() < 4) {
      ASSERT_TRUE(RunFramePass());
      const int32_t now = Game().shotTick;
      if (previous != 0 && now != 0) {
        EXPECT_EQ(now, previous) << "fired while reloading";
      }
      if (previous == 0 && now != 0) shots.push_back(now);
      previous = now;
    }
    // The reload ends at the first pass that sees the whole ticks; the next
    // pass fires. A pass is a quarter of a tick.
    for (size_t k = 1; k < shots.size(); ++k) {
      EXPECT_GE(shots[k] - shots[k - 1], c.ticks);
      EXPECT_LE(shots[k] - shots[k - 1], c.ticks + 1);
    }
    TearDown();
  }
}

TEST_F(ShotLoopTest, CrosshairTurnsGreyFromTheShotsFrame) {
  StartAiming();
  Game().timeLeft = 1000;
  ASSERT_TRUE(RunFramePass());
  ASSERT_NE(+Game().shotTick, 0);
  // Shape 1 has its top cell at row 2, column 5: (250, 177).
  EXPECT_EQ(DisplayPage().pixels[177 * 320 + 250], 8);
  while (Game().shotTick != 0) ASSERT_TRUE(RunFramePass());
  EXPECT_EQ(DisplayPage().pixels[177 * 320 + 250], 15);
}

TEST_F(ShotLoopTest, CountdownTakesASecondEvery19Ticks) {
  StartAiming();
  Game().timeLeft = 5;
  std::vector<int32_t> seconds{LastCountdownTick()};
  while (RunFramePass())
    if (LastCountdownTick() != seconds.back()) seconds.push_back(LastCountdownTick());
  EXPECT_EQ(+Game().timeLeft, 0);
  ASSERT_EQ(seconds.size(), 6u);
  for (size_t k = 1; k < seconds.size(); ++k) {
    EXPECT_GE(seconds[k] - seconds[k - 1], 19);
    EXPECT_LE(seconds[k] - seconds[k - 1], 20);
  }
}

TEST_F(ShotLoopTest, LastFrameShowsOneSecondLeft) {
  StartAiming();
  Game().timeLeft = 2;
  while (RunFramePass()) {
  }
  // The panel's time at (20, 24): "1" has its top row at column 24, row 25;
  // "0" would have it at columns 23..25.
  EXPECT_EQ(DisplayPage().pixels[25 * 320 + 24], 240);
  EXPECT_NE(DisplayPage().pixels[25 * 320 + 23], 240);
}

TEST_F(ShotLoopTest, LevelClearedInThePassTheTimeRunsOut) {
  // Runs the last second with the gun kept reloading, except in pass
  // `shootAt`; answers the pass that brought the time to 0.
  auto lastSecond = [this](int shootAt) {
    StartAiming();
    Game().timeLeft = 1;
    Game().score = 0;
    SetLiveTargets(0);
    AddStillTarget(2, 240, 170);  // under the mouse at (250, 180)
    for (int pass = 1;; ++pass) {
      const auto now = static_cast<int32_t>(ReadTicks());
      Game().shotTick = pass == shootAt ? 0 : now;
      if (!RunFramePass()) return -1;
      if (Game().timeLeft == 0) return pass;
    }
  };
  const int timeOut = lastSecond(0);
  ASSERT_GT(timeOut, 0);
  EXPECT_EQ(LiveTargets(), 1);
  TearDown();
  // The same run again, the shot fired in that pass.
  ASSERT_EQ(lastSecond(timeOut), timeOut);
  EXPECT_EQ(LiveTargets(), 0);
  EXPECT_EQ(+Game().score, 25);
  EXPECT_FALSE(RunFramePass());
  EXPECT_TRUE(EndLevel());
  EXPECT_EQ(+Game().score, 25);  // a bonus of 0
  EXPECT_EQ(+Game().level, 2);
}

TEST_F(ShotLoopTest, CountdownAndReloadGoOnAcrossMidnight) {
  StartAiming("1998-03-05 23:59:55");
  Game().timeLeft = 20;
  int shotsAfterMidnight = 0;
  int32_t previous = Game().shotTick;
  // Twelve seconds of passes, midnight five seconds in.
  for (int pass = 0; pass < 12 * 70; ++pass) {
    ASSERT_TRUE(RunFramePass());
    if (previous == 0 && Game().shotTick != 0 && ReadTicks() < 1000) ++shotsAfterMidnight;
    previous = Game().shotTick;
  }
  EXPECT_LT(ReadTicks(), 1000u);
  // 12 s are 218 ticks: ten or eleven counted seconds of 19 ticks or a little more.
  EXPECT_GE(+Game().timeLeft, 9);
  EXPECT_LE(+Game().timeLeft, 10);
  EXPECT_GE(shotsAfterMidnight, 5);
}

}  // namespace
