// Replays: a session recorded with VURO_RECORD and played back from its
// file gives the same run; the header carries what the run needs.
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine/replay/script_reader.h"
#include "tests/e2e/e2e_game_common.h"
#include "tests/support/hiscore_file.h"
#include "tests/support/run_vuro.h"
#include "tests/support/script_snippets.h"

namespace {

namespace fs = std::filesystem;
using vurotest::ReadFile;
using vurotest::RunOptions;
using vurotest::RunResult;
using vurotest::RunVuro;

// What a run leaves that a replay must give again, byte for byte.
struct Outcome {
  int exitCode;
  std::string out, hiscores, log, savegame;
};

Outcome OutcomeOf(const RunResult& run) {
  return {run.exitCode, run.out, ReadFile(run.dir / "vuro.his"), ReadFile(run.dir / "vuro.log"),
          ReadFile(run.dir / "vuro001.sav")};
}

void ExpectSame(const Outcome& replayed, const Outcome& recorded) {
  EXPECT_EQ(replayed.exitCode, recorded.exitCode);
  EXPECT_EQ(replayed.out, recorded.out);
  EXPECT_EQ(replayed.hiscores, recorded.hiscores);
  EXPECT_EQ(replayed.log, recorded.log);
  EXPECT_EQ(replayed.savegame, recorded.savegame);
}

// Plays `replay` in a fresh folder with nothing but the replay given: no
// clock, no switches; the folder holds `hiscores` as its hiscore file, if
// given. Records it again into "again.replay".
RunResult Replay(const std::string& replay, const std::string& name, const std::string* hiscores = nullptr) {
  RunOptions options;
  options.clock = "";
  options.dir = vurotest::GameDirectory(name);
  if (hiscores != nullptr) vurotest::WriteFile(options.dir / "vuro.his", *hiscores);
  vurotest::WriteFile(options.dir / "session.replay", replay);
  options.env = {{"VURO_INPUT", (options.dir / "session.replay").string()}, {"VURO_RECORD", "again.replay"}};
  return RunVuro(options);
}

// A game that scores and signs: keys, typed capitals, absolute and relative
// mouse motion, the button held across the field, Esc, Quit.
std::string ScoringSession() {
  std::string script = "key enter\nwait 500\nkey enter\nwait 1000\nmouse 160 110\nmove 7 -5\nbutton left down\n";
  for (int y = 50; y <= 190; y += 20)
    for (int x = 20; x <= 300; x += 20)
      script += "mouse " + std::to_string(x) + " " + std::to_string(y) + "\nwait 300\n";
  script += "button left up\nclick\npress esc\nwait 100\nrelease esc\nwait 500\n";
  script += "type Re Play\nkey enter\nwait 2000\npress esc\nwait 100\nrelease esc\nwait 500\nkey up\nkey enter\n";
  return script;
}

TEST(Replay, ARecordedSessionPlaysBackToTheSameFilesAndIsAScript) {
  RunOptions options;
  options.args = {"-l"};
  options.script = ScoringSession();
  options.env = {{"VURO_RECORD", "session.replay"}};
  const RunResult recorded = RunVuro(options);
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  EXPECT_EQ(recorded.err, "");
  EXPECT_NE(ReadFile(recorded.dir / "vuro.log").find("RE PLAY get into hiscores."), std::string::npos);

  const std::string replay = ReadFile(recorded.dir / "session.replay");
  EXPECT_EQ(replay.rfind("# vuro replay 1\n"
                         "# clock 1998-03-05 12:00:00.000\n"
                         "# machine cpu=cpuid,family=6,maxleaf=1,windows=0,dos=6,vga=yes,mouse=yes,memory=600000\n"
                         "# switches -l\n",
                         0),
            0u)
      << replay;
  // The folder had no hiscore file when the session started: none to carry.
  EXPECT_EQ(replay.find("# file"), std::string::npos) << replay;
  std::vector<machine::InputEvent> events;
  int line = 0;
  std::string error;
  EXPECT_TRUE(machine::ParseScript(replay, events, line, error)) << line << ": " << error;
  EXPECT_FALSE(events.empty());

  const RunResult replayed = Replay(replay, "replayed");
  ExpectSame(OutcomeOf(replayed), OutcomeOf(recorded));
  // Played back and recorded again, a replay is its own copy.
  EXPECT_EQ(ReadFile(replayed.dir / "again.replay"), replay);
}

// A replay carries the hiscore file the session started with: a score
// that earned a place then earns it again, whatever table the folder holds
// now, and the signature's keys land on the signature screen.
TEST(Replay, ASignedSessionReplaysTheSameWhateverTableTheFolderHoldsNow) {
  const std::string starting = hiscorefile::HiscoreFile(hiscorefile::BelowZero(), 17, 99);
  RunOptions options;
  options.args = {"-l"};
  options.script = ScoringSession();
  options.dir = vurotest::GameDirectory("starting_table");
  vurotest::WriteFile(options.dir / "vuro.his", starting);
  options.env = {{"VURO_RECORD", "session.replay"}};
  const RunResult recorded = RunVuro(options);
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  ASSERT_NE(ReadFile(recorded.dir / "vuro.log").find("RE PLAY get into hiscores."), std::string::npos);
  ASSERT_EQ(hiscorefile::ReadEntry(ReadFile(recorded.dir / "vuro.his"), 1).name, "RE PLAY");
  const std::string replay = ReadFile(recorded.dir / "session.replay");
  ASSERT_NE(replay.find("\n# file vuro.his "), std::string::npos) << replay;

  // Every entry far above what the session scores: no place for it.
  std::vector<hiscorefile::Entry> high;
  for (int k = 1; k <= 10; ++k) high.push_back({"HIGH" + std::to_string(k), 1000000 - k});
  const std::string changed = hiscorefile::HiscoreFile(high, 3, 4);
  for (const std::string* now : {&changed, static_cast<const std::string*>(nullptr)}) {
    const RunResult replayed = Replay(replay, now != nullptr ? "table_changed" : "table_removed", now);
    ExpectSame(OutcomeOf(replayed), OutcomeOf(recorded));
    EXPECT_EQ(ReadFile(replayed.dir / "again.replay"), replay);
  }

  // Without the line (a replay of before) the folder's table is used as it
  // is: the same session where the table is the same, another one where not.
  const size_t line = replay.find("# file ");
  const std::string old = replay.substr(0, line) + replay.substr(replay.find('\n', line) + 1);
  ExpectSame(OutcomeOf(Replay(old, "old_same_table", &starting)), OutcomeOf(recorded));
  const RunResult elsewhere = Replay(old, "old_changed_table", &changed);
  EXPECT_EQ(ReadFile(elsewhere.dir / "vuro.log").find("RE PLAY get into hiscores."), std::string::npos);
  EXPECT_NE(ReadFile(elsewhere.dir / "vuro.his"), OutcomeOf(recorded).hiscores);
}

// Headless, a replay's hiscore file that cannot be put in place stops the
// program before it starts: the replay would not be the session it was.
TEST(Replay, AHiscoreFileThatCannotBePutInPlaceStopsWithStatus73) {
  RunOptions options;
  options.dir = vurotest::GameDirectory("hiscore_file_is_a_folder");
  fs::create_directory(options.dir / "vuro.his");
  vurotest::WriteFile(options.dir / "in.replay", "# vuro replay 1\n# file vuro.his Zm9v\nkey enter\n");
  options.env = {{"VURO_INPUT", (options.dir / "in.replay").string()}};
  const RunResult run = RunVuro(options);
  EXPECT_EQ(run.exitCode, 73);
  EXPECT_NE(run.err.find("vuro: VURO_INPUT: the replay's files cannot be put in place (vuro.his: "), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
}

// The header's clock, machine and switches stand where the environment and
// the command line give none.
struct HeaderCase {
  const char* name;
  const char* header;
  const char* clock;              // VURO_CLOCK; "" unset
  const char* machine;            // VURO_MACHINE; "" unset
  std::vector<std::string> args;  // the command line
  const char* expectedHeader;     // the header recorded again
  bool log;                       // whether -l was in effect
};

class ReplayHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(ReplayHeader, FillsWhatTheEnvironmentLeavesOpen) {
  const HeaderCase& c = GetParam();
  RunOptions options;
  options.clock = c.clock;
  options.machine = c.machine;
  options.args = c.args;
  options.dir = vurotest::GameDirectory(c.name);
  vurotest::WriteFile(options.dir / "in.replay", std::string(c.header) + "key enter\nwait 500\nkey up\nkey enter\n");
  options.env = {{"VURO_INPUT", (options.dir / "in.replay").string()}, {"VURO_RECORD", "out.replay"}};
  const RunResult run = RunVuro(options);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string again = ReadFile(run.dir / "out.replay");
  EXPECT_EQ(again.substr(0, again.find("press")), c.expectedHeader);
  EXPECT_EQ(fs::exists(run.dir / "vuro.log"), c.log);
}

const char kFullHeader[] =
    "# vuro replay 1\n# clock 2001-07-15 23:59:58.250\n"
    "# machine cpu=386,family=6,maxleaf=1,windows=0,dos=5,vga=yes,mouse=yes,memory=500000\n# switches -l\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ReplayHeader,
    testing::Values(
        HeaderCase{"all_from_the_header",
                   kFullHeader,
                   "",
                   "",
                   {},
                   "# vuro replay 1\n# clock 2001-07-15 23:59:58.250\n"
                   "# machine cpu=386,family=6,maxleaf=1,windows=0,dos=5,vga=yes,mouse=yes,memory=500000\n"
                   "# switches -l\n",
                   true},
        HeaderCase{"environment_and_command_line_win",
                   kFullHeader,
                   "1999-12-31 10:00:00.007",
                   "memory=550000",
                   {"-nifty"},
                   "# vuro replay 1\n# clock 1999-12-31 10:00:00.007\n"
                   "# machine cpu=cpuid,family=6,maxleaf=1,windows=0,dos=6,vga=yes,mouse=yes,memory=550000\n"
                   "# switches -nifty\n",
                   false},
        // A switch with a blank or '#' in it survives the round trip.
        HeaderCase{"escaped_switches",
                   "# vuro replay 1\n# clock 1998-03-05 12:00:00\n# switches -L a%20b%23c\n",
                   "",
                   "",
                   {},
                   "# vuro replay 1\n# clock 1998-03-05 12:00:00.000\n"
                   "# machine cpu=cpuid,family=6,maxleaf=1,windows=0,dos=6,vga=yes,mouse=yes,memory=600000\n"
                   "# switches -L a%20b%23c\n",
                   true},
        // A plain script with a comment first is no replay.
        HeaderCase{"plain_script",
                   "# a note\n# clock 2001-07-15 23:59:58.250\n",
                   "1998-03-05 12:00:00",
                   "",
                   {},
                   "# vuro replay 1\n# clock 1998-03-05 12:00:00.000\n"
                   "# machine cpu=cpuid,family=6,maxleaf=1,windows=0,dos=6,vga=yes,mouse=yes,memory=600000\n"
                   "# switches\n",
                   false}),
    [](const testing::TestParamInfo<HeaderCase>& tested) { return std::string(tested.param.name); });

struct DamagedCase {
  const char* name;
  const char* replay;
  int line;
};

class DamagedReplay : public testing::TestWithParam<DamagedCase> {};

// 208 zero bytes: 69 groups of three, and one more byte.
const std::string kFileOf208Bytes = "# vuro replay 1\n# clock 1998-03-05 12:00:00.000\n# file vuro.his " + [] {
  std::string text;
  for (int i = 0; i < 69; ++i) text += "AAAA";
  return text + "AA==";
}() + "\nkey enter\n";

TEST_P(DamagedReplay, StopsWithStatus64AndTheLineBeforeAnythingRuns) {
  const DamagedCase& c = GetParam();
  RunOptions options;
  options.dir = vurotest::GameDirectory(c.name);
  vurotest::WriteFile(options.dir / "in.replay", c.replay);
  options.env = {{"VURO_INPUT", (options.dir / "in.replay").string()}, {"VURO_RECORD", "out.replay"}};
  const RunResult run = RunVuro(options);
  EXPECT_EQ(run.exitCode, 64);
  EXPECT_NE(run.err.find("VURO_INPUT: line " + std::to_string(c.line) + ":"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(run.dir / "vuro.his"));
  EXPECT_FALSE(fs::exists(run.dir / "out.replay"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedReplay,
    testing::Values(DamagedCase{"unknown_format", "# vuro replay 2\nkey enter\n", 1},
                    DamagedCase{"no_such_day", "# vuro replay 1\n# clock 1998-02-30 12:00:00.000\n", 2},
                    DamagedCase{"short_milliseconds", "# vuro replay 1\n# clock 1998-03-05 12:00:00.5\n", 2},
                    DamagedCase{"unknown_machine_key",
                                "# vuro replay 1\n# clock 1998-03-05 12:00:00.000\n"
                                "# machine cpu=386,turbo=yes\n",
                                3},
                    DamagedCase{"bad_escape", "# vuro replay 1\n# switches -l %4\n", 2},
                    DamagedCase{"two_clocks",
                                "# vuro replay 1\n# clock 1998-03-05 12:00:00.000\n"
                                "# clock 1998-03-05 12:00:00.000\n",
                                3},
                    DamagedCase{"damaged_input_line", "# vuro replay 1\n# switches\nwait 100\npress a 256\n", 4},
                    DamagedCase{"cut_in_a_word", "# vuro replay 1\nwait 100\nbutton left do", 3},
                    DamagedCase{"shot_above_the_folder", "# vuro replay 1\nkey enter\nshot ../escaped\n", 3},
                    DamagedCase{"shot_elsewhere", "# vuro replay 1\nshot /tmp/victim.png\n", 2},
                    // The hiscore file: base64 as RFC 4648 spells it, at most
                    // the 207 bytes of a hiscore file, and no other file.
                    DamagedCase{"file_not_base64", "# vuro replay 1\n# file vuro.his Zm9v!===\nkey enter\n", 2},
                    DamagedCase{"file_cut_short", "# vuro replay 1\n# file vuro.his Zm9vYg=\nkey enter\n", 2},
                    DamagedCase{"file_padding_inside", "# vuro replay 1\n# file vuro.his Zg==Zm9v\nkey enter\n", 2},
                    DamagedCase{"file_bits_left_over", "# vuro replay 1\n# file vuro.his Zh==\nkey enter\n", 2},
                    DamagedCase{"file_of_208_bytes", kFileOf208Bytes.c_str(), 3},
                    DamagedCase{"file_of_another_name", "# vuro replay 1\n# file ../vuro.his Zm9v\nkey enter\n", 2},
                    DamagedCase{"two_files", "# vuro replay 1\n# file vuro.his Zm9v\n# file vuro.his Zm9v\n", 3}),
    [](const testing::TestParamInfo<DamagedCase>& tested) { return std::string(tested.param.name); });

// The level-1 clear of the game tests (a miss, then 22 hits), recorded once
// and kept: a played game turned into a regression test.
TEST(Replay, TheStoredLevelOneClearStillReachesLevelTwo) {
  const RunResult run = Replay(ReadFile(fs::path(VURO_SOURCE_DIR) / "tests/e2e/replays/level-one-clear.replay"),
                               "level_one_clear");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const e2egame::SaveGame save = e2egame::ReadSaveGame(run.dir / "vuro001.sav");
  EXPECT_EQ(save.level, 2);
  EXPECT_EQ(save.count, 31);
  EXPECT_GE(save.timeLeft, 58);
  EXPECT_LE(save.timeLeft, 60);
  const std::string log = ReadFile(run.dir / "vuro.log");
  EXPECT_NE(log.find("  [main] all objects destroyed -> next level.\r\n"), std::string::npos) << log;
}

// The replay is the player's extra: a file that cannot be written is said
// once, and the game is the same as without it.
TEST(Replay, AReplayThatCannotBeWrittenIsReportedOnceAndTheGameGoesOn) {
  RunOptions plain;
  plain.args = {"-l"};
  plain.script = ScoringSession();
  const RunResult without = RunVuro(plain);
  for (const char* path : {"/dev/full", "/nonexistent-folder/session.replay"}) {
    RunOptions options = plain;
    options.env = {{"VURO_RECORD", path}};
    const RunResult run = RunVuro(options);
    ExpectSame(OutcomeOf(run), OutcomeOf(without));
    const std::string said = "vuro: VURO_RECORD: cannot write " + std::string(path);
    EXPECT_EQ(run.err.find(said), run.err.rfind(said)) << run.err;
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
  }
}

// The largest resident size of any child waited for so far, in kilobytes.
long LargestChildKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// A replay of `moves` mouse motions 10 ms apart, played at the key prompt.
// Written as it goes: the test's own memory would count in the child's
// resident size between its fork and its exec.
RunResult PlayMoves(int moves, const std::string& name) {
  RunOptions options;
  options.dir = vurotest::GameDirectory(name);
  {
    std::ofstream replay(options.dir / "in.replay", std::ios::binary);
    replay << "# vuro replay 1\n# clock 1998-03-05 12:00:00.000\n# switches\n";
    for (int i = 0; i < moves; ++i) replay << "wait 10\nmove 1 -1\n";
    EXPECT_TRUE(replay.good());
  }
  options.env = {{"VURO_INPUT", (options.dir / "in.replay").string()}};
  return RunVuro(options);
}

// A script is read as the clock needs it: a long replay takes no more
// memory than a short one (whole, a million motions took some 150 MB).
TEST(Replay, ALongReplayTakesNoMoreMemoryThanAShortOne) {
  const RunResult few = PlayMoves(1000, "few_moves");
  ASSERT_EQ(few.exitCode, 124) << few.err;
  const long fewKb = LargestChildKilobytes();
  const RunResult many = PlayMoves(1000000, "many_moves");
  ASSERT_EQ(many.exitCode, 124) << many.err;
  EXPECT_EQ(many.out, few.out);
  EXPECT_LE(LargestChildKilobytes(), fewKb + 16 * 1024);
}

// A DOS command line counts its parameters in 16 bits; the host and a
// replay can give more. Every count ends, and the last switch (help) is read.
TEST(Replay, SwitchesAroundSixtyFiveThousandAllReachTheGame) {
  for (const size_t count : {65534u, 65535u, 65536u}) {
    std::vector<std::string> switches(count - 1, "x");
    switches.push_back("-?");
    std::string header = "# vuro replay 1\n# switches";
    for (const std::string& parameter : switches) header += " " + parameter;
    for (const bool inHeader : {true, false}) {
      RunOptions options;
      options.dir = vurotest::GameDirectory("switches");
      if (inHeader) {
        vurotest::WriteFile(options.dir / "in.replay", header + "\n");
        options.env = {{"VURO_INPUT", (options.dir / "in.replay").string()}};
      } else {
        options.args = switches;
      }
      const RunResult run = RunVuro(options);
      EXPECT_EQ(run.exitCode, 0) << count << (inHeader ? " in the header" : " on the command line") << run.err;
      EXPECT_EQ(run.out.rfind("usage : vuro", 0), 0u) << count;
    }
  }
}

// The first lines reach the file before anything else happens: a power cut
// at the first file operation of the game leaves a replay that starts.
TEST(Replay, APowerCutRightAfterTheStartLeavesTheReplayHeader) {
  RunOptions options;
  options.script = vurotest::kPassKeyPromptThenQuit;
  options.env = {{"VURO_RECORD", "session.replay"}, {"VURO_FAULTS", "cut=1"}};
  const RunResult run = RunVuro(options);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(ReadFile(run.dir / "session.replay").rfind("# vuro replay 1\n# clock 1998-03-05 12:00:00.000\n", 0), 0u);
}

// A FIFO (or a device) under a name the game opens would block it for ever,
// deaf to SIGTERM. Each is refused with a line naming it, and the game ends.
TEST(Replay, AFifoWhereTheGameOpensAFileIsRefusedAndNothingHangs) {
  struct Case {
    const char* name;
    const char* fifo;  // in the game folder
    bool record;       // the replay is written to it
    int exitCode;
    bool hiscoresWritten;
  };
  const Case cases[] = {
      // The start-up's read: the player's table cannot be read, nor replaced.
      {"hiscores", "vuro.his", false, 5, false},
      // Clearing stale temporaries: left alone, and the save takes another slot.
      {"temporary", "vuro.his.tmp", false, 0, true},
      // The replay: the game goes on without it.
      {"replay", "session.replay", true, 0, true},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.dir = vurotest::GameDirectory(std::string("fifo_") + c.name);
    ASSERT_EQ(::mkfifo((options.dir / c.fifo).c_str(), 0600), 0);
    options.script = vurotest::kPassKeyPromptThenQuit;
    if (c.record) options.env = {{"VURO_RECORD", c.fifo}};
    const RunResult run = RunVuro(options);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.fifo), std::string::npos) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << c.name << ": " << run.err;
    EXPECT_TRUE(fs::is_fifo(run.dir / c.fifo)) << c.name;
    if (c.hiscoresWritten) {
      EXPECT_EQ(fs::file_size(run.dir / "vuro.his"), 207u) << c.name;
    }
    EXPECT_FALSE(fs::exists(run.dir / "vuro.his.1.tmp")) << c.name;
  }
}

}  // namespace
