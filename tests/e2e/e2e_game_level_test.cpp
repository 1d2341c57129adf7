// A scripted game through level 1: a miss, then a hit after hit until the
// level is cleared, each outcome foretold from the rules and the data files.
//
// Where the targets are: a probe run presses Esc at moment T; the pass that
// sees it ends the game at once, so the savegame holds the angle and frame
// counter each target would have used in that pass. The next run repeats
// the same input but aims and fires at T instead, in that very pass.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_game_common.h"
#include "tests/support/run_vuro.h"

namespace {

using namespace e2egame;

struct Shot {
  int ms, mouseX, mouseY;
};

constexpr int kMenuStartMs = 2200;

class GameLevelTest : public ::testing::Test {
 protected:
  // Start-up key, START in the menu, the shots, Esc at `endMs`, then the
  // hiscore screens and QUIT.
  static std::string ScriptFor(const std::vector<Shot>& shots, int endMs, bool scored,
                               const std::vector<std::pair<int, std::string>>& dumps = {}) {
    Script script;
    script.At(100, "key enter");
    script.At(kMenuStartMs, "key enter");
    for (const Shot& s : shots) {
      script.At(s.ms, "mouse " + std::to_string(s.mouseX) + " " + std::to_string(s.mouseY));
      script.At(s.ms, "button left down");
      script.At(s.ms + 50, "button left up");
    }
    for (const auto& [ms, name] : dumps) script.At(ms, "shot " + name);
    script.At(endMs, "key esc");
    int ms = endMs + 1000;
    if (scored) {  // the signature: an empty one
      script.At(ms, "key enter");
      ms += 500;
    }
    script.At(ms + 2000, "key esc");  // leaves the table
    script.At(ms + 2500, "key up");   // QUIT
    script.At(ms + 2700, "key enter");
    return script.Text();
  }

  vurotest::RunResult Run(const std::string& script) {
    vurotest::RunOptions options;
    options.args = {"-l"};
    options.script = script;
    vurotest::RunResult result = vurotest::RunVuro(options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
  }

  static std::vector<std::string> LogLines(const vurotest::RunResult& run) {
    return vurotest::Lines(vurotest::ReadFile(run.dir / "vuro.log"));
  }

  // A mouse position in reach (columns 7..311, rows 40..195) at which the
  // shot hits something, or nothing when no target can be hit.
  static std::optional<std::pair<int, int>> HitAim(const GameData& data, const std::vector<Placed>& placed) {
    const std::vector<uint8_t> page = Compose(data, placed);
    for (const Placed& p : placed)
      for (int my = p.y + 4; my <= p.y + p.h + 4; ++my)
        for (int mx = p.x + 4; mx <= p.x + p.w + 4; ++mx) {
          if (mx < 7 || mx > 311 || my < 40 || my > 195) continue;
          const size_t at = static_cast<size_t>(my * kWidth + mx);
          if (page[at] != data.backdrop[at]) return std::pair{mx, my};
        }
    return std::nullopt;
  }

  static std::pair<int, int> MissAim(const GameData& data, const std::vector<Placed>& placed) {
    const std::vector<uint8_t> page = Compose(data, placed);
    for (int my = 190; my >= 60; --my)
      for (int mx = 20; mx <= 300; ++mx) {
        const size_t at = static_cast<size_t>(my * kWidth + mx);
        if (page[at] == data.backdrop[at]) return {mx, my};
      }
    ADD_FAILURE() << "no backdrop in reach";
    return {160, 100};
  }
};

std::string Describe(const Target& t) {
  std::ostringstream text;
  text << "[main] animation created. size 3, type " << int{t.animation} << ", xc " << t.startX << ", yc " << t.startY
       << ", path " << int{t.path} << ".";
  return "  " + text.str();
}

// The same target a number of passes later: its path, start and picture.
bool SameTarget(const Target& a, const Target& b) {
  return a.animation == b.animation && a.path == b.path && a.startX == b.startX && a.startY == b.startY;
}

TEST_F(GameLevelTest, LevelOneWithAMissAndHitsUntilCleared) {
  const GameData data = ReadGameData();
  std::vector<Shot> shots;
  int score = 0;

  // First probe: the level as created.
  int t = MidFrame(3000);
  vurotest::RunResult probe = Run(ScriptFor(shots, t, false));
  SaveGame save = ReadSaveGame(probe.dir / "vuro001.sav");
  ASSERT_EQ(save.level, 1);
  ASSERT_EQ(save.count, 26);
  EXPECT_EQ(save.timeLeft, 70);
  EXPECT_EQ(save.shotTick, 0);

  // The log names each target as the savegame holds it, between the level
  // start's lines.
  {
    const std::vector<std::string> log = LogLines(probe);
    auto at = std::find(log.begin(), log.end(), "  [menu] 1 returned.");
    ASSERT_NE(at, log.end());
    ASSERT_GE(log.end() - at, 1 + 2 + 26 + 2);
    EXPECT_EQ(at[1], "  [main] mouse mickey ratio set.");
    EXPECT_EQ(at[2], "  [main] level initialized.");
    for (int i = 0; i < 26; ++i) EXPECT_EQ(at[3 + i], Describe(save.targets[i])) << i;
    EXPECT_EQ(at[29], "  [main] timing started.");
    EXPECT_EQ(at[30], "  [main] timing stopped.");
  }

  // A miss on the backdrop: nothing scores, the gun reloads.
  const auto [missX, missY] = MissAim(data, NextPass(data, save.targets));
  shots.push_back({t, missX, missY});
  std::vector<Target> expected = save.targets;
  {
    const int reloading = t + 300;
    const int ready = t + 1200;
    vurotest::RunResult run = Run(
        ScriptFor(shots, MidFrame(t + 1300), false, {{reloading, "reloading"}, {ready, "ready"}}));
    save = ReadSaveGame(run.dir / "vuro001.sav");
    EXPECT_EQ(save.score, 0);
    ASSERT_EQ(save.targets.size(), 26u);
    for (size_t i = 0; i < 26; ++i) EXPECT_TRUE(SameTarget(save.targets[i], expected[i])) << i;
    // Shape 1's top cell lies three rows above the mouse: grey while the
    // gun reloads, white once it is ready.
    const size_t crosshairTop = static_cast<size_t>((missY - 3) * kWidth + missX);
    EXPECT_EQ(static_cast<uint8_t>(DumpPixels(run.dir / "reloading.dump")[crosshairTop]), 8);
    EXPECT_EQ(static_cast<uint8_t>(DumpPixels(run.dir / "ready.dump")[crosshairTop]), 15);
  }

  // Hits, one a probe apart, until no target is left.
  int previousTimeLeft = 0;
  for (int attempt = 0; attempt < 60 && !expected.empty(); ++attempt) {
    t = MidFrame(t + 1200);
    probe = Run(ScriptFor(shots, t, score > 0));
    save = ReadSaveGame(probe.dir / "vuro001.sav");
    ASSERT_EQ(save.level, 1) << "attempt " << attempt;
    EXPECT_EQ(save.score, score);
    ASSERT_EQ(save.targets.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_TRUE(SameTarget(save.targets[i], expected[i])) << "target " << i + 1;

    const std::vector<Placed> placed = NextPass(data, save.targets);
    const auto aim = HitAim(data, placed);
    if (!aim) continue;  // nothing in reach now; try again later
    const Outcome outcome = PredictShot(data, placed, aim->first, aim->second);
    ASSERT_LT(outcome.remaining.size(), save.targets.size());
    shots.push_back({t, aim->first, aim->second});
    score += outcome.points;
    std::vector<Target> left;
    for (size_t i : outcome.remaining) left.push_back(save.targets[i]);
    expected = left;
    previousTimeLeft = save.timeLeft;
  }
  ASSERT_TRUE(expected.empty()) << expected.size() << " targets left";

  // The run after the last hit: level 2 with its 31 targets, the bonus paid.
  t = MidFrame(t + 1200);
  vurotest::RunResult last = Run(ScriptFor(shots, t, true, {{t - 20, "panel"}}));
  save = ReadSaveGame(last.dir / "vuro001.sav");
  EXPECT_EQ(save.level, 2);
  EXPECT_EQ(save.count, 31);
  const int bonus = save.score - score;
  // The pass of the last hit may still count a second down.
  EXPECT_TRUE(bonus == 10 * previousTimeLeft || bonus == 10 * (previousTimeLeft - 1)) << bonus;
  EXPECT_LE(save.timeLeft, 60);
  EXPECT_GE(save.timeLeft, 58);

  const std::vector<std::string> log = LogLines(last);
  auto cleared = std::find(log.begin(), log.end(), "  [main] all objects destroyed -> next level.");
  ASSERT_NE(cleared, log.end());
  ASSERT_GE(log.end() - cleared, 1 + 2 + 31 + 1);
  EXPECT_EQ(cleared[1], "  [main] mouse mickey ratio set.");
  EXPECT_EQ(cleared[2], "  [main] level initialized.");
  for (int i = 0; i < 31; ++i) EXPECT_EQ(cleared[3 + i].rfind("  [main] animation created. size 3, type ", 0), 0u) << i;
  EXPECT_EQ(cleared[34], "  [main] timing started.");

  // The score panel of level 2: score, level, time left, targets left.
  const std::string panel = DumpPixels(last.dir / "panel.dump");
  EXPECT_TRUE(ShowsNumber(panel, data.backdrop, save.score, 20, 7, 240)) << save.score;
  EXPECT_TRUE(ShowsNumber(panel, data.backdrop, 2, 60, 7, 240));
  EXPECT_TRUE(ShowsNumber(panel, data.backdrop, 31, 50, 24, 240));
  EXPECT_TRUE(ShowsNumber(panel, data.backdrop, save.timeLeft, 20, 24, 240) ||
              ShowsNumber(panel, data.backdrop, save.timeLeft + 1, 20, 24, 240));
}

}  // namespace
