// A watched replay's seeks: the screen at any moment, after any order of
// seeks and steps, is the screen a straight headless run dumps there.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/watch/watch_client.h"
#include "tests/support/run_vuro.h"

extern "C" char** environ;

namespace {

namespace fs = std::filesystem;
using vurotest::ReadFile;
using vurotest::RunOptions;
using vurotest::RunResult;
using vurotest::RunVuro;

constexpr int64_t kMs = 1000000;

// The level-1 clear (a miss, 22 hits, level 2 begins), Esc ends the game,
// the signature typed at the prompt and entered, the table, the menu's
// Quit: the program ends at 34.8 s.
std::string SignedLevelReplay() {
  std::string replay = ReadFile(fs::path(VURO_SOURCE_DIR) / "tests/e2e/replays/level-one-clear.replay");
  const std::string prompt = "wait 950\npress enter 13\n";
  const size_t at = replay.find(prompt);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) replay.replace(at, prompt.size(), "wait 300\ntype WATCH\nwait 150\npress enter 13\n");
  return replay;
}

// `script` with "shot NAME.dump" at each moment (whole milliseconds),
// placed as soon as the clock reaches it, before the inputs of that moment.
std::string WithShots(const std::string& script, std::vector<int> moments) {
  std::sort(moments.begin(), moments.end());
  std::istringstream lines(script);
  std::string out;
  int64_t cursor = 0;
  size_t next = 0;
  auto shot = [&](int ms) { out += "shot at" + std::to_string(ms) + ".dump\n"; };
  for (std::string line; std::getline(lines, line);) {
    // After the header, which must stay the replay's first lines.
    if (line.rfind("#", 0) != 0)
      while (next < moments.size() && moments[next] == 0) shot(moments[next++]);
    if (line.rfind("wait ", 0) != 0) {
      out += line + "\n";
      // What moves the cursor besides a wait: 100 ms a key (no moment
      // falls inside one).
      if (line.rfind("type ", 0) == 0) cursor += 100 * static_cast<int64_t>(line.size() - 5);
      if (line.rfind("key ", 0) == 0 || line == "click") cursor += 100;
      continue;
    }
    int64_t left = std::stoll(line.substr(5));
    while (next < moments.size() && moments[next] <= cursor + left) {
      const int64_t step = moments[next] - cursor;
      out += "wait " + std::to_string(step) + "\n";
      cursor += step;
      left -= step;
      shot(moments[next++]);
    }
    out += "wait " + std::to_string(left) + "\n";
    cursor += left;
  }
  return out;
}

// A screen as the dump holds it: mode, memory, DAC.
std::string DumpOf(const machine::ScreenState& screen) {
  std::string dump(1, static_cast<char>(screen.mode));
  dump.append(screen.memory.begin(), screen.memory.end());
  dump.append(screen.dac.begin(), screen.dac.end());
  return dump;
}

std::vector<std::string> Environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).rfind("VURO_", 0) != 0) env.emplace_back(*e);
  env.push_back("VURO_VIDEO=headless");
  return env;
}

bool Start(watch::Watcher& watcher, const fs::path& dir, const std::string& replay, std::string& error) {
  vurotest::WriteFile(dir / "watched.replay", replay);
  std::vector<std::string> env = Environment();
  env.push_back("VURO_INPUT=" + (dir / "watched.replay").string());
  return watcher.Start(VURO_BINARY, {}, env, dir.string(), error);
}

TEST(Watch, EveryMomentAfterAnySeeksIsTheScreenStraightPlayDumpsThere) {
  struct Moment {
    const char* what;
    int ms;
  };
  const std::vector<Moment> moments{{"the first frame", 0},          {"the menu", 1000},
                                    {"level 1 starting", 2203},      {"the missed shot's flash", 3007},
                                    {"a hit's flash", 4205},         {"mid-level, between two shots", 9512},
                                    {"the last shots", 27005},       {"level 2 under way", 29500},
                                    {"the signature prompt", 30800}, {"the signature typed", 31500},
                                    {"the table after it", 33000}};
  std::vector<int> ms;
  for (const Moment& m : moments) ms.push_back(m.ms);
  const std::string replay = SignedLevelReplay();

  RunOptions straight;
  straight.clock = "";
  straight.script = WithShots(replay, ms);
  const RunResult reference = RunVuro(straight);
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  std::map<int, std::string> dumps;
  for (const Moment& m : moments) {
    dumps[m.ms] = ReadFile(reference.dir / ("at" + std::to_string(m.ms) + ".dump"));
    ASSERT_FALSE(dumps[m.ms].empty()) << m.what;
  }
  // The signature was made.
  ASSERT_NE(ReadFile(reference.dir / "vuro.log").find("WATCH get into hiscores"), std::string::npos);

  const fs::path dir = vurotest::GameDirectory("watched");
  watch::Watcher watcher;
  std::string error;
  ASSERT_TRUE(Start(watcher, dir, replay, error)) << error;
  // Forward, back to the start, steps of a frame on and back, jumps both
  // ways across checkpoints, a moment twice.
  const std::vector<size_t> order{4, 5, 0, 1, 2, 3, 10, 6, 9, 8, 7, 2, 2, 5, 4, 10, 0, 8};
  for (size_t index : order) {
    const Moment& m = moments[index];
    SCOPED_TRACE(m.what);
    machine::ScreenState screen;
    int64_t shown = 0;
    ASSERT_TRUE(watcher.ScreenAt(m.ms * kMs, screen, shown, error)) << error;
    EXPECT_EQ(shown, m.ms * kMs);
    const std::string& expected = dumps[m.ms];
    const std::string got = DumpOf(screen);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got[0], expected[0]) << "the video mode";
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != expected[i];
    EXPECT_EQ(differ, 0u) << "bytes of screen and DAC that differ";
  }

  // Past the end: the last screen, the text the program left as it ended.
  machine::ScreenState last;
  int64_t shown = 0;
  ASSERT_TRUE(watcher.ScreenAt(int64_t{3600} * 1000 * kMs, last, shown, error)) << error;
  EXPECT_EQ(watcher.EndNs(), shown);
  EXPECT_GE(shown, 34812 * kMs);
  ASSERT_EQ(last.mode, 3);
  std::string characters;
  for (size_t i = 0; i < last.memory.size(); i += 2) characters += static_cast<char>(last.memory[i]);
  EXPECT_NE(characters.find("tnx for playing vuro taplimo!"), std::string::npos) << characters;
  // Asked again from before the end, then past it: the same end.
  machine::ScreenState again;
  ASSERT_TRUE(watcher.ScreenAt(20000 * kMs, again, shown, error)) << error;
  ASSERT_TRUE(watcher.ScreenAt(int64_t{40000} * kMs, again, shown, error)) << error;
  EXPECT_EQ(again, last);

  // The marks the runs made: level 1 after START (2.2 s), level 2 once
  // its 22 targets are hit, the signature at its Enter (31.612 s).
  const std::vector<int64_t> levels = watcher.Marks(false), signatures = watcher.Marks(true);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_GE(levels[0], 2200 * kMs);
  EXPECT_LT(levels[0], 3000 * kMs);
  EXPECT_GT(levels[1], 27005 * kMs);
  EXPECT_LT(levels[1], 29500 * kMs);
  ASSERT_EQ(signatures.size(), 1u);
  EXPECT_GE(signatures[0], 31612 * kMs);
  EXPECT_LT(signatures[0], 33000 * kMs);

  // The run that got to the end left the files straight play leaves.
  const fs::path end = watcher.EndFolder();
  for (const char* file : {"vuro.his", "vuro.log", "vuro001.sav"}) {
    EXPECT_EQ(ReadFile(end / file), ReadFile(reference.dir / file)) << file;
  }
  watcher.Stop();
}

TEST(Watch, AReplayDamagedAfterTheMomentSoughtIsRefusedWhole) {
  std::string replay = SignedLevelReplay();
  replay += "press nosuchkey 0\n";
  const fs::path dir = vurotest::GameDirectory("damaged");
  watch::Watcher watcher;
  std::string error;
  ASSERT_TRUE(Start(watcher, dir, replay, error)) << error;
  machine::ScreenState screen;
  int64_t shown = 0;
  EXPECT_FALSE(watcher.ScreenAt(1000 * kMs, screen, shown, error));
  EXPECT_NE(error.find("status 64"), std::string::npos) << error;
}

}  // namespace
