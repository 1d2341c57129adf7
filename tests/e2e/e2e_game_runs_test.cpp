// Whole runs: two games in one run, and a level played across midnight.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/e2e_game_common.h"
#include "tests/support/run_vuro.h"

namespace {

using namespace e2egame;

vurotest::RunResult RunWithLog(const std::string& script, const std::string& clock) {
  vurotest::RunOptions options;
  options.args = {"-l"};
  options.script = script;
  options.clock = clock;
  vurotest::RunResult result = vurotest::RunVuro(options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result;
}

uint8_t PixelAt(const std::string& pixels, int x, int y) {
  return static_cast<uint8_t>(pixels[static_cast<size_t>(y * kWidth + x)]);
}

// Game 1 at FAST scores one hit; game 2, from a menu that opened with SLOW
// again, starts with that score and level.
TEST(GameRunsTest, SecondGameCarriesTheScoreAndRunsAtSlow) {
  const GameData data = ReadGameData();
  const int shotMs = MidFrame(4000);
  // Start-up key; FAST, then START.
  auto firstGame = [](Script& script) {
    script.At(100, "key enter");
    script.At(2200, "key down");
    script.At(2400, "key enter");
    script.At(2600, "key up");
    script.At(2800, "key enter");
  };

  // The probe: Esc at the moment of the shot, with nothing scored.
  Script probeScript;
  firstGame(probeScript);
  probeScript.At(shotMs, "key esc");
  probeScript.At(shotMs + 3000, "key esc");
  probeScript.At(shotMs + 3500, "key up");
  probeScript.At(shotMs + 3700, "key enter");
  const vurotest::RunResult probe = RunWithLog(probeScript.Text(), "1998-03-05 12:00:00");
  const SaveGame before = ReadSaveGame(probe.dir / "vuro001.sav");
  ASSERT_EQ(before.count, 26);
  const std::vector<Placed> placed = NextPass(data, before.targets);
  // The centre of the first target whose centre is drawn and in reach.
  const std::vector<uint8_t> page = Compose(data, placed);
  int aimX = -1, aimY = -1;
  for (const Placed& p : placed) {
    const int x = p.x + p.w / 2, y = p.y + p.h / 2;
    if (x < 7 || x > 311 || y < 40 || y > 195) continue;
    const size_t at = static_cast<size_t>(y * kWidth + x);
    if (page[at] == data.backdrop[at]) continue;
    aimX = x;
    aimY = y;
    break;
  }
  ASSERT_GE(aimX, 0) << "no target centre in reach";
  const Outcome outcome = PredictShot(data, placed, aimX, aimY);
  ASSERT_GT(outcome.points, 0) << "a duck; pick another moment";

  Script script;
  firstGame(script);
  // FAST: 64 mickeys are 64 driver units, 32 columns; 32 mickeys 16 rows.
  script.At(3000, "mouse 160 100");
  script.At(3100, "move 64 32");
  script.At(3300, "shot fast");
  script.At(shotMs, "mouse " + std::to_string(aimX) + " " + std::to_string(aimY));
  script.At(shotMs, "button left down");
  script.At(shotMs + 50, "button left up");
  script.At(shotMs + 500, "key esc");
  script.At(shotMs + 1500, "key enter");  // signature
  script.At(shotMs + 4000, "key esc");    // table
  script.At(shotMs + 4500, "key enter");  // START again
  // SLOW: 64 mickeys are 16 units, 8 columns; 32 mickeys 4 rows.
  script.At(shotMs + 5000, "mouse 160 100");
  script.At(shotMs + 5100, "move 64 32");
  script.At(shotMs + 5300, "shot slow");
  script.At(shotMs + 5500, "key esc");
  script.At(shotMs + 6500, "key enter");  // signature: the same score again
  script.At(shotMs + 9000, "key esc");
  script.At(shotMs + 9500, "key up");
  script.At(shotMs + 9700, "key enter");
  const vurotest::RunResult run = RunWithLog(script.Text(), "1998-03-05 12:00:00");

  // Shape 1's top cell is three rows above the mouse.
  EXPECT_EQ(PixelAt(DumpPixels(run.dir / "fast.dump"), 192, 113), 15);
  EXPECT_EQ(PixelAt(DumpPixels(run.dir / "slow.dump"), 168, 101), 15);

  const SaveGame after = ReadSaveGame(run.dir / "vuro001.sav");
  EXPECT_EQ(after.score, outcome.points);
  EXPECT_EQ(after.level, 1);
  EXPECT_EQ(after.count, 26);
  EXPECT_NE(after.targets, before.targets);  // a new level, newly seeded
  EXPECT_EQ(after.gun, 1);
  EXPECT_EQ(after.shape, 1);

  const std::vector<std::string> log = vurotest::Lines(vurotest::ReadFile(run.dir / "vuro.log"));
  std::vector<std::string> menuLines;
  std::copy_if(log.begin(), log.end(), std::back_inserter(menuLines),
               [](const std::string& line) { return line.rfind("  [menu] ", 0) == 0; });
  EXPECT_EQ(menuLines, (std::vector<std::string>{"  [menu] started.", "  [menu] 1 returned.", "  [menu] started.",
                                                 "  [menu] 1 returned.", "  [menu] started.", "  [menu] 3 returned."}));
  EXPECT_EQ(std::count(log.begin(), log.end(), "  [main] timing stopped."), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "  [savegame] TAVUX saved."), 2);
}

// Ten seconds before midnight: the countdown goes on through it.
TEST(GameRunsTest, LevelKeepsCountingDownAcrossMidnight) {
  Script script;
  script.At(100, "key enter");
  script.At(2200, "key enter");
  script.At(22200, "key esc");  // 20 s of play, midnight 7.8 s in
  script.At(25000, "key esc");
  script.At(25500, "key up");
  script.At(25700, "key enter");
  const vurotest::RunResult run = RunWithLog(script.Text(), "1998-03-05 23:59:50");
  const SaveGame save = ReadSaveGame(run.dir / "vuro001.sav");
  // 20 s are 364 ticks: 19 seconds of 19 ticks or a little more.
  EXPECT_GE(save.timeLeft, 50);
  EXPECT_LE(save.timeLeft, 52);
}

}  // namespace
