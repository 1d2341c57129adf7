// Forty games back to back in one run, four emulated hours across
// midnight: menu, game, signature, table, menu ... The run must end cleanly
// (in the sanitizer build: with no leak report), take nothing from the
// emulated heap on the way, stay small on the host, and leave the same
// files as a second run of the same script.
//
// The score carries over from game to game, so only the first game shoots:
// whatever it scores, S, the next eight games end with S too and each takes
// the place below the last (the table starts with the lowest scores there
// are), and from the tenth game on S beats none of the first nine entries.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/e2e/e2e_startup_common.h"
#include "tests/support/data_formats.h"
#include "tests/support/run_vuro.h"

namespace {

namespace fs = std::filesystem;
using vurotest::ReadFile;
using vurotest::RunOptions;
using vurotest::RunResult;

constexpr int kGames = 40;
constexpr int kSignedGames = 9;    // the first nine take places 1..9
constexpr int kMidnightGame = 29;  // starts at 23:59:00 and runs out of time
constexpr int64_t kGameSpacingMs = 6 * 60 * 1000;
const std::string kStartClock = "1998-03-05 21:00:00";
constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();

// Builds the input script and keeps its cursor, so that each game can be
// started at a chosen moment.
class Script {
 public:
  void Wait(int64_t ms) {
    text_ += "wait " + std::to_string(ms) + "\n";
    cursorMs_ += ms;
  }
  void WaitUntil(int64_t ms) {
    ASSERT_LE(cursorMs_, ms);
    if (ms > cursorMs_) Wait(ms - cursorMs_);
  }
  void Key(const std::string& name) {
    text_ += "key " + name + "\n";
    cursorMs_ += 100;
  }
  void Type(const std::string& text) {
    text_ += "type " + text + "\n";
    cursorMs_ += 100 * static_cast<int64_t>(text.size());
  }
  void Mouse(int x, int y) { text_ += "mouse " + std::to_string(x) + " " + std::to_string(y) + "\n"; }
  void Line(const std::string& line) { text_ += line + "\n"; }
  // Pressed and released: ends a game, or the wait under the table.
  void Esc() {
    Line("press esc");
    Wait(100);
    Line("release esc");
    Wait(500);
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  int64_t cursorMs_ = 0;
};

std::string SignatureOf(int game) { return "SOAK " + std::to_string(game + 1); }

// Held button, the crosshair walked over the field for 50 seconds: a shot
// whenever the gun is ready.
void ShootAround(Script& script) {
  script.Mouse(160, 110);
  script.Line("button left down");
  for (int step = 0; step < 200; ++step) {
    script.Mouse(20 + step * 37 % 280, 45 + step * 23 % 145);
    script.Wait(250);
  }
  script.Line("button left up");
}

// No shot: the score stays as it is.
void WanderAround(Script& script, int game) {
  for (int step = 0; step <= game % 4; ++step) {
    script.Mouse(30 + (game * 41 + step * 67) % 260, 50 + (game * 17 + step * 29) % 140);
    script.Wait(900);
  }
}

std::string SoakScript() {
  Script script;
  script.Key("enter");  // the start-up's key prompt
  for (int game = 0; game < kGames; ++game) {
    script.WaitUntil(kGameSpacingMs * (game + 1) - 60 * 1000);
    script.Key("enter");  // START
    script.Wait(1000);
    if (game < kSignedGames) {
      if (game == 0) {
        ShootAround(script);
      } else {
        WanderAround(script, game);
      }
      script.Esc();
      script.Type(SignatureOf(game));
      script.Key("enter");
    } else if (game == kMidnightGame) {
      // No level has more than 70 seconds, and the countdown goes on over
      // midnight: 85 seconds in, the game is over and the table waits.
      script.Wait(85 * 1000);
      script.Line("shot midnight.dump");
      script.Wait(5 * 1000);
    } else {
      WanderAround(script, game);
      script.Esc();
    }
    script.Wait(1500);  // the table slides in
    script.Esc();
  }
  script.Wait(60 * 1000);
  script.Key("up");  // START -> QUIT
  script.Key("enter");
  return script.Text();
}

// A table of ten empty names with the lowest score there is.
std::string LowestTable() {
  std::string file(207, '\0');
  file.replace(0, 31, "vuro taplimo! <crypted hiscore>");
  const uint8_t key1 = 77, key2 = 155;
  file[31] = static_cast<char>(key1);
  file[202] = static_cast<char>(key2);
  for (int k = 1; k <= 10; ++k) {
    for (int i = 1; i <= 12; ++i) file[32 + 13 * (k - 1) + i] = static_cast<char>(key1 + key2 - k - i);
    const uint32_t score = static_cast<uint32_t>(kLowest) + key1 + key2 + k + 12u;
    std::memcpy(file.data() + 162 + 4 * (k - 1), &score, 4);
  }
  return file;
}

struct Entry {
  std::string name;
  int32_t score;
};

Entry ReadEntry(const std::string& file, int k) {
  const uint32_t keys = static_cast<uint8_t>(file[31]) + static_cast<uint8_t>(file[202]);
  const size_t name = 32 + 13 * (k - 1);
  Entry entry;
  for (int i = 1; i <= static_cast<uint8_t>(file[name]) && i <= 12; ++i)
    entry.name.push_back(static_cast<char>(static_cast<uint8_t>(file[name + i]) - keys + k + i));
  uint32_t score;
  std::memcpy(&score, file.data() + 162 + 4 * (k - 1), 4);
  entry.score = static_cast<int32_t>(score - keys - static_cast<uint32_t>(k) - 12u);
  return entry;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The largest resident size of any child waited for so far, in kilobytes.
long LargestChildKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

struct SoakRun {
  RunResult run;
  std::string hiscores, savegame, log;
};

SoakRun Soak(const std::string& script, uint32_t memory) {
  RunOptions options;
  options.args = {"-l"};
  options.clock = kStartClock;
  options.machine = "memory=" + std::to_string(memory);
  options.dir = vurotest::GameDirectory("soak");
  vurotest::WriteFile(options.dir / "vuro.his", LowestTable());
  options.script = script;
  // In the sanitizer build the leak check at exit is what this run is for.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env.emplace_back("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=1");
  SoakRun soak{vurotest::RunVuro(options), {}, {}, {}};
  soak.hiscores = ReadFile(options.dir / "vuro.his");
  soak.savegame = ReadFile(options.dir / "vuro001.sav");
  soak.log = ReadFile(options.dir / "vuro.log");
  return soak;
}

TEST(Soak, FortyGamesInOneRun) {
  // Exactly what the data takes: nothing is left once the animations are in,
  // so any block taken during the games would end the run (error 203).
  const uint32_t memory = 600000 - startup::MemoryLeftAfterLoading(vurotest::DataDirectory());
  const std::string script = SoakScript();

  // One game first, for the resident size a short run needs.
  {
    RunOptions options;
    options.script =
        "key enter\nwait 500\nkey enter\nwait 5000\npress esc\nwait 100\n"
        "release esc\nwait 2000\npress esc\nwait 100\nrelease esc\nkey up\nkey enter\n";
    const RunResult shortRun = vurotest::RunVuro(options);
    ASSERT_EQ(shortRun.exitCode, 0) << shortRun.err;
  }
  const long shortRunKilobytes = LargestChildKilobytes();

  const SoakRun first = Soak(script, memory);
  ASSERT_EQ(first.run.exitCode, 0) << first.run.err.substr(0, 4000);
  EXPECT_EQ(first.run.signal, 0);
  // No leak report, no sanitizer finding, nothing else on standard error.
  EXPECT_EQ(first.run.err, "");
  // The resident size stays that of one game (a margin for the allocator).
  EXPECT_LE(LargestChildKilobytes(), shortRunKilobytes + 8 * 1024) << "one game: " << shortRunKilobytes << " KB";

  std::vector<std::string> lines = startup::NormalLines(0);
  lines.push_back(startup::kFarewell);
  EXPECT_EQ(first.run.out, startup::Join(lines));

  // Every game went the whole way round.
  EXPECT_EQ(Count(first.log, "  [menu] 1 returned.\r\n"), size_t{kGames});
  EXPECT_EQ(Count(first.log, "  [main] timing started.\r\n"), size_t{kGames});
  EXPECT_EQ(Count(first.log, "  [main] hiscores showed.\r\n"), size_t{kGames});
  EXPECT_EQ(Count(first.log, "  [savegame] TAVUX saved.\r\n"), size_t{kGames});
  EXPECT_EQ(Count(first.log, " get into hiscores.\r\n"), size_t{kSignedGames});
  for (int game = 0; game < kSignedGames; ++game)
    EXPECT_NE(first.log.find("  [main] " + SignatureOf(game) + " get into hiscores.\r\n"), std::string::npos) << game;
  EXPECT_EQ(Count(first.log, "  [menu] 3 returned.\r\n"), 1u);
  EXPECT_NE(first.log.find("  [shut] hiscores saved.\r\n"), std::string::npos);
  EXPECT_EQ(Count(first.log, "------>> log started on "), 1u);

  // "ESC TO DA MENU" at (212, 186) in colour 1: its "E" in columns 214..218.
  const std::string dump = ReadFile(first.run.dir / "midnight.dump");
  ASSERT_EQ(dump.size(), 1u + 64000u + 768u);
  const char* const kLetterE[5] = {"#####", "#....", "####.", "#....", "#####"};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      if (kLetterE[i][j] == '#') {
        EXPECT_EQ(static_cast<uint8_t>(dump[1 + (187 + i) * 320 + 214 + j]), 1) << i << "," << j;
      }

  // The nine signatures in the order they were made, each with the score of
  // the first game, above the old first entry.
  ASSERT_EQ(first.hiscores.size(), 207u);
  ASSERT_GE(first.savegame.size(), 64u);
  const int32_t score = formats::Word(first.savegame, 48);
  for (int k = 1; k <= kSignedGames; ++k) {
    const Entry entry = ReadEntry(first.hiscores, k);
    EXPECT_EQ(entry.name, SignatureOf(k - 1)) << k;
    EXPECT_EQ(entry.score, score) << k;
  }
  EXPECT_EQ(ReadEntry(first.hiscores, 10).name, "");
  EXPECT_EQ(ReadEntry(first.hiscores, 10).score, kLowest);
  EXPECT_EQ(first.hiscores.substr(0, 32), LowestTable().substr(0, 32));
  EXPECT_EQ(first.hiscores.substr(202), LowestTable().substr(202));

  // The same script in a fresh folder: the same files, byte for byte.
  const SoakRun second = Soak(script, memory);
  ASSERT_EQ(second.run.exitCode, 0) << second.run.err.substr(0, 4000);
  EXPECT_EQ(second.hiscores, first.hiscores);
  EXPECT_EQ(second.savegame, first.savegame);
  EXPECT_EQ(second.log, first.log);
  EXPECT_EQ(second.run.out, first.run.out);
}

}  // namespace
