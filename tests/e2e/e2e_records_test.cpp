// Whole runs: a game that scores and signs, the file it leaves, the table it
// shows, the savegame after two games, and the hiscores from run to run.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/hiscore_file.h"
#include "tests/support/run_vuro.h"
#include "tests/support/script_snippets.h"

namespace {

namespace fs = std::filesystem;
using hiscorefile::Entry;
using hiscorefile::HiscoreFile;
using hiscorefile::ReadEntry;
using vurotest::ReadFile;
using vurotest::RunOptions;
using vurotest::RunResult;
using vurotest::RunVuro;

constexpr size_t kTableBytes = 207;

using hiscorefile::Int32At;

uint16_t Uint16At(const std::string& bytes, size_t at) {
  uint16_t value;
  std::memcpy(&value, bytes.data() + at, 2);
  return value;
}

using vurotest::kMenuQuit;
using vurotest::kPassKeyPrompt;
using vurotest::kStartGame;
using vurotest::kTapEsc;

// Holds the left button while the crosshair crosses the play field row by
// row, one shot whenever the gun is ready, then ends the game with Esc.
std::string SweepAndShoot() {
  std::string script = "mouse 160 110\nbutton left down\n";
  for (int y = 50; y <= 190; y += 20)
    for (int x = 20; x <= 300; x += 20)
      script += "mouse " + std::to_string(x) + " " + std::to_string(y) + "\nwait 300\n";
  return script + "button left up\n" + kTapEsc;
}

// A game that scores, "tester" typed as the signature, the table's last
// frame dumped, Esc, and Quit.
const std::string kScoringRun = kStartGame + SweepAndShoot() + "type tester\nkey enter\nwait 2000\nshot table.dump\n" +
                                kTapEsc + kMenuQuit;

class ScoredGame : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    RunOptions options;
    options.args = {"-L"};
    options.script = kScoringRun;
    run_ = new RunResult(RunVuro(options));
    hiscores_ = new std::string(ReadFile(run_->dir / "vuro.his"));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete hiscores_;
  }
  static RunResult* run_;
  static std::string* hiscores_;
};
RunResult* ScoredGame::run_ = nullptr;
std::string* ScoredGame::hiscores_ = nullptr;

TEST_F(ScoredGame, SignatureAndScoreReachTheFile) {
  ASSERT_EQ(run_->exitCode, 0) << run_->err;
  ASSERT_EQ(hiscores_->size(), kTableBytes);
  EXPECT_EQ(hiscores_->substr(0, 31), "vuro taplimo! <crypted hiscore>");
  EXPECT_EQ(hiscores_->substr(203), std::string(4, '\0'));

  const Entry best = ReadEntry(*hiscores_, 1);
  EXPECT_EQ(best.name, "TESTER");
  EXPECT_GT(best.score, 0);
  for (int k = 2; k <= 10; ++k) {
    const Entry entry = ReadEntry(*hiscores_, k);
    EXPECT_EQ(entry.name, "") << k;
    EXPECT_EQ(entry.score, 0) << k;
  }
  // The savegame holds the same final score.
  const std::string save = ReadFile(run_->dir / "vuro001.sav");
  ASSERT_GE(save.size(), 64u);
  EXPECT_EQ(Uint16At(save, 48), best.score);
  EXPECT_EQ(save.size(), 64u + 13u * Uint16At(save, 60));

  const std::string log = ReadFile(run_->dir / "vuro.log");
  EXPECT_NE(log.find("  [main] TESTER get into hiscores.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  [main] hiscores showed.\r\n"), std::string::npos);
  EXPECT_NE(log.find("  [savegame] TAVUX saved.\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(run_->dir / "vuro.his.tmp"));
  EXPECT_FALSE(fs::exists(run_->dir / "vuro001.sav.tmp"));
}

TEST_F(ScoredGame, LastFrameOfTheSlideShowsTheTableAtRest) {
  const std::string dump = ReadFile(run_->dir / "table.dump");
  ASSERT_EQ(dump.size(), 1u + 64000u + 768u);
  ASSERT_EQ(static_cast<uint8_t>(dump[0]), 0x13);
  auto pixel = [&](int x, int y) { return static_cast<uint8_t>(dump[1 + y * 320 + x]); };
  auto any = [&](int x1, int y1, int x2, int y2, uint8_t colour) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        if (pixel(x, y) == colour) return true;
    return false;
  };
  // Row 1 (y = 76) is the new entry in colour 14: "TESTER" at x = 200, the
  // top rows of "T" and "E" full (#####) at columns 202..206 and 208..212.
  for (int x = 202; x <= 212; ++x)
    if (x != 207) {
      EXPECT_EQ(pixel(x, 77), 14) << x;
    }
  EXPECT_TRUE(any(172, 77, 236, 81, 14));  // its score
  // Rows 2..10 hold a score of 0 in colours 23..31: the top row of "0"
  // (.###.) at columns 173..175.
  for (int i = 2; i <= 10; ++i) {
    const int top = 70 + 6 * i + 1;
    for (int x = 173; x <= 175; ++x) EXPECT_EQ(pixel(x, top), 21 + i) << "row " << i;
  }
  // "ESC TO DA MENU" at (212, 186) in colour 1: "E" at columns 214..218.
  for (int x = 214; x <= 218; ++x) EXPECT_EQ(pixel(x, 187), 1) << x;
}

TEST_F(ScoredGame, NextRunKeepsTheFileAndItsKeys) {
  ASSERT_EQ(hiscores_->size(), kTableBytes);
  // Left behind by a save cut short: the next start removes them.
  vurotest::WriteFile(run_->dir / "vuro.his.tmp", "half a table");
  vurotest::WriteFile(run_->dir / "vuro001.sav.tmp", "half a game");
  RunOptions options;
  options.dir = run_->dir;
  options.clock = "1999-11-20 08:30:15";  // another seed, other default keys
  options.script = "key enter\nwait 500\n" + kMenuQuit;
  const RunResult second = RunVuro(options);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(ReadFile(run_->dir / "vuro.his"), *hiscores_);
  EXPECT_FALSE(fs::exists(run_->dir / "vuro.his.tmp"));
  EXPECT_FALSE(fs::exists(run_->dir / "vuro001.sav.tmp"));
}

TEST(SavegameRuns, SecondGameOverwritesTheFirst) {
  RunOptions options;
  options.dir = vurotest::GameDirectory("two-games");
  // A longer file from before: it must not show through.
  vurotest::WriteFile(options.dir / "vuro001.sav", std::string(714, '\xEE'));
  options.args = {"-L"};
  // Game 1 ends at once, game 2 after 20 s; neither fires, neither scores.
  options.script = kStartGame + kTapEsc + "wait 1000\n" + kTapEsc + "key enter\nwait 20000\n" + kTapEsc +
                   "wait 1000\n" + kTapEsc + kMenuQuit;
  const RunResult run = RunVuro(options);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const std::string save = ReadFile(options.dir / "vuro001.sav");
  ASSERT_EQ(save.size(), 64u + 13u * 26u);  // level 1's 26 targets, none hit
  EXPECT_EQ(save.substr(0, 30), "VURO savegame. pretty useless.");
  EXPECT_EQ(Uint16At(save, 48), 0);   // score
  EXPECT_EQ(save[59], 1);             // level
  EXPECT_EQ(Uint16At(save, 60), 26);  // lastTargetCount
  // About 20 s of game 2 at 19 ticks a counted second: 70 - 19 or so left;
  // game 1 would have left 67 or more.
  const int32_t timeLeft = Int32At(save, 50);
  EXPECT_GE(timeLeft, 49);
  EXPECT_LE(timeLeft, 53);

  const std::string log = ReadFile(options.dir / "vuro.log");
  size_t saves = 0;
  for (size_t at = log.find("[savegame] TAVUX saved."); at != std::string::npos;
       at = log.find("[savegame] TAVUX saved.", at + 1))
    ++saves;
  EXPECT_EQ(saves, 2u);
  EXPECT_EQ(log.find("get into hiscores."), std::string::npos);
}

TEST(HiscoreFileRuns, ShortFileEndsTheStartUpAndStaysAsItWas) {
  RunOptions options;
  options.dir = vurotest::GameDirectory("short-file");
  const std::string damaged(206, '\x5A');
  vurotest::WriteFile(options.dir / "vuro.his", damaged);
  options.script = kPassKeyPrompt + kMenuQuit;
  const RunResult run = RunVuro(options);
  EXPECT_EQ(run.exitCode, 100);
  EXPECT_NE(run.out.find("Runtime error 100"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(options.dir / "vuro.his"), damaged);
}

TEST(HiscoreFileRuns, LongerFileIsWrittenBackAsItsFirst207Bytes) {
  RunOptions options;
  options.dir = vurotest::GameDirectory("long-file");
  // Any bytes unscramble and scramble back to themselves.
  std::string first;
  for (size_t i = 0; i < kTableBytes; ++i) first.push_back(static_cast<char>(i * 31 + 7));
  vurotest::WriteFile(options.dir / "vuro.his", first + std::string(93, '\x01'));
  options.script = kPassKeyPrompt + kMenuQuit;
  const RunResult run = RunVuro(options);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(options.dir / "vuro.his"), first);
}

}  // namespace

namespace {

// Two games in one folder, each ending at once with a score of 0 that
// beats the old table's negative scores, signing and quitting; the time
// each spends in its level is drawn at random, so their saves fall in a
// different order from round to round.
// The program ends without ShutDown (its input runs out under the table,
// as a crash would end it) right after the signature: the entry is in the
// file already, byte for byte as ShutDown writes it.
TEST(SaveAfterTheSignature, HoldsTheEntryWithoutShutDown) {
  const std::string signedGame = kStartGame + kTapEsc + "type crash\nkey enter\nwait 1000\n";
  RunOptions cut;
  cut.dir = vurotest::GameDirectory("cut-short");
  vurotest::WriteFile(cut.dir / "vuro.his", HiscoreFile(hiscorefile::BelowZero(), 40, 3));
  cut.script = signedGame;
  const RunResult crashed = RunVuro(cut);
  ASSERT_EQ(crashed.exitCode, 124) << crashed.err;
  const std::string file = ReadFile(cut.dir / "vuro.his");
  ASSERT_EQ(file.size(), kTableBytes);
  EXPECT_EQ(ReadEntry(file, 1).name, "CRASH");
  EXPECT_EQ(ReadEntry(file, 1).score, 0);
  EXPECT_EQ(ReadEntry(file, 2).name, "OLD1");
  EXPECT_EQ(ReadEntry(file, 10).name, "OLD9");

  RunOptions whole = cut;
  whole.dir = vurotest::GameDirectory("to-the-end");
  vurotest::WriteFile(whole.dir / "vuro.his", HiscoreFile(hiscorefile::BelowZero(), 40, 3));
  whole.script = signedGame + kTapEsc + kMenuQuit;
  const RunResult ended = RunVuro(whole);
  ASSERT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_EQ(ReadFile(whole.dir / "vuro.his"), file);
}

TEST(TwoGamesInOneFolder, NeitherLosesItsEntry) {
  const std::vector<Entry> old = hiscorefile::BelowZero();
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> inLevel(0, 5000);
  const fs::path dir = vurotest::GameDirectory("two-games");
  for (int round = 1; round <= 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    vurotest::WriteFile(dir / "vuro.his", HiscoreFile(old, 17, 201));
    vurotest::RunningVuro games[2];
    const char* names[2] = {"AAA", "BBB"};
    for (int g = 0; g < 2; ++g) {
      RunOptions options;
      options.dir = dir;
      options.tag = names[g];
      options.script = kStartGame + "wait " + std::to_string(inLevel(random)) + "\n" + kTapEsc + "type " + names[g] +
                       "\nkey enter\nwait 1000\n" + kTapEsc + kMenuQuit;
      games[g] = vurotest::StartVuro(options);
    }
    for (vurotest::RunningVuro& game : games) {
      const RunResult run = vurotest::FinishVuro(game);
      ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    }
    const std::string file = ReadFile(dir / "vuro.his");
    ASSERT_EQ(file.size(), kTableBytes);
    const Entry first = ReadEntry(file, 1), second = ReadEntry(file, 2);
    EXPECT_EQ(first.score, 0);
    EXPECT_EQ(second.score, 0);
    EXPECT_TRUE((first.name == "AAA" && second.name == "BBB") || (first.name == "BBB" && second.name == "AAA"))
        << first.name << ", " << second.name;
    for (int k = 3; k <= 10; ++k) {
      EXPECT_EQ(ReadEntry(file, k).name, old[k - 3].name) << k;
      EXPECT_EQ(ReadEntry(file, k).score, old[k - 3].score) << k;
    }
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path().filename();
    if (HasFailure()) return;
  }
}

}  // namespace
