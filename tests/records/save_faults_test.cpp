// Every file step of each save fails in turn, and the power is cut after
// each in turn: the file on disk is always the old one or the new one,
// whole, and the next start works.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/game_state.h"
#include "game/targets.h"
#include "graphics/frame_buffer.h"
#include "graphics/pcx.h"
#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "records/hiscore_entry.h"
#include "records/hiscore_table.h"
#include "records/savegame.h"
#include "shell/program.h"
#include "tests/records/records_fixture.h"
#include "tests/support/hiscore_file.h"

namespace {

namespace fs = std::filesystem;
using recordstest::ChildRun;
using recordstest::InChild;
using recordstest::Kept;
using vurotest::ReadFile;
using vurotest::WriteFile;

constexpr char kHiscores[] = "vuro.his";
constexpr char kSavegame[] = "vuro001.sav";
constexpr char kHeader[] = "vuro taplimo! <crypted hiscore>";
constexpr int kUnmet = 77;  // the scenario ended without meeting the fault

struct Entry {
  std::string name;
  int32_t score;
  bool operator==(const Entry&) const = default;
};
using Entries = std::vector<Entry>;

// The ten entries of a hiscore file, unscrambled with its own keys; empty
// when the file is not a whole table.
Entries Decode(const std::string& file) {
  if (file.size() != 207 || file.substr(0, 31) != kHeader) return {};
  Entries entries;
  for (int k = 1; k <= 10; ++k) {
    const hiscorefile::Entry entry = hiscorefile::ReadEntry(file, k);
    entries.push_back({entry.name, entry.score});
  }
  return entries;
}

// The table every scenario starts from: "P1" 1000 down to "P10" 100.
Entries Ladder() {
  Entries entries;
  for (int k = 1; k <= 10; ++k) entries.push_back({"P" + std::to_string(k), 1100 - 100 * k});
  return entries;
}

// `entries` with `entry` put in by the rules: below equal scores, among the
// first nine only, the last entry dropped.
Entries With(Entries entries, const Entry& entry) {
  for (size_t k = 0; k < 9; ++k) {
    if (entries[k].score < entry.score) {
      entries.insert(entries.begin() + static_cast<ptrdiff_t>(k), entry);
      entries.pop_back();
      break;
    }
  }
  return entries;
}

void FillTable(const Entries& entries) {
  HiscoreTable& table = Hiscores();
  for (int k = 0; k < 10; ++k) {
    table.names[k].length = static_cast<uint8_t>(entries[k].name.size());
    std::memcpy(table.names[k].characters, entries[k].name.data(), entries[k].name.size());
    table.scores[k] = entries[k].score;
  }
}

struct Scenario {
  const char* name;
  std::string file;                               // the file the save writes
  std::function<void()> prepare;                  // in the parent: the files before the run
  std::function<void()> setUp;                    // in the child, before the faults count
  std::function<void()> save;                     // the steps under test
  std::function<bool(const std::string&)> isNew;  // the file as the save makes it
  bool closeSaves;                                // a close request during the save ends through ShutDown
};

const std::string kOldSavegame = "the savegame of an earlier game";

std::vector<Scenario> Scenarios() {
  auto ladderFile = [] {
    vurotest::StartMachine();
    InitHiscoreTable();
    FillTable(Ladder());
    SaveHiscores(kHiscores, TableLeft::kScrambled);
  };
  return {
      {"first start creates the default table", kHiscores, [] {}, [] { InitHiscoreTable(); },
       [] {
         // The start-up's steps.
         RemoveStaleSaveFiles();
         if (!FileExists(kHiscores)) SaveHiscores(kHiscores, TableLeft::kScrambled);
         LoadHiscores(kHiscores);
       },
       [](const std::string& file) {
         return Decode(file) == Entries(10, Entry{"", 0});
       },
       false},
      {"save after a signature", kHiscores, ladderFile,
       [] {
         InitHiscoreTable();
         LoadHiscores(kHiscores);
         Game().score = 500;
       },
       [] { ShowHiscores(); },
       [](const std::string& file) {
         return Decode(file) == With(Ladder(), {"AB", 500});
       },
       true},
      {"save at shut-down", kHiscores, ladderFile,
       [] {
         InitHiscoreTable();
         LoadHiscores(kHiscores);
         InsertHiscore("CD", 650);
       },
       [] { SaveHiscores(kHiscores, TableLeft::kScrambled); },
       [](const std::string& file) {
         return Decode(file) == With(Ladder(), {"CD", 650});
       },
       true},
      {"savegame", kSavegame, [] { WriteFile(kSavegame, kOldSavegame); },
       [] {
         Game() = GameState{4321, 17, 2, 0, 3, 5};
         SetCrosshairShape(2);
       },
       [] { SaveGame(); },
       [](const std::string& file) {
         uint16_t score;
         if (file.size() != 64 + 5 * 13) return false;
         std::memcpy(&score, file.data() + 48, 2);
         return file.substr(0, 30) == "VURO savegame. pretty useless." && score == 4321;
       },
       true},
  };
}

class SaveFaults : public recordstest::InFreshFolder {
 protected:
  void Clear() {
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
  }

  std::string Temporaries() const {
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().extension() == ".tmp") names += entry.path().filename().string() + " ";
    return names;
  }

  // One run of `scenario` under `plan`; false once the scenario ran to its
  // end without meeting the fault.
  bool RunOnce(const Scenario& scenario, const machine::FaultPlan& plan, uint32_t n) {
    Clear();
    scenario.prepare();
    const bool existed = fs::exists(scenario.file);
    const std::string old = existed ? ReadFile(scenario.file) : "";
    const ChildRun run = InChild(Kept::kConsole, [&] {
      StartGraphics("type ab\nkey enter\nwait 1000\npress esc\n");
      scenario.setUp();
      // As after the start-up; the start-up's own steps run before it.
      if (scenario.closeSaves) InstallCloseHandler();
      machine::SetFaultPlan(plan);
      scenario.save();
      Halt(machine::FileOperationsDone() < n ? kUnmet : 0);
    });
    const std::string where = std::string(scenario.name) + ", operation " + std::to_string(n);
    if (run.exitCode == kUnmet) return false;

    if (plan.powerCutAt != 0) {
      EXPECT_EQ(run.exitCode, machine::kPowerCutStatus) << where << "\n" << run.kept;
    } else if (plan.closeAt != 0) {
      EXPECT_EQ(run.exitCode, 0) << where << "\n" << run.kept;
      // ShutDown writes the hiscores again, not the savegame.
      if (scenario.closeSaves && scenario.file == kHiscores) {
        EXPECT_TRUE(scenario.isNew(ReadFile(scenario.file))) << where;
      }
    } else if (run.exitCode != 0) {
      EXPECT_EQ(run.exitCode, plan.failError) << where << "\n" << run.kept;
      EXPECT_NE(run.kept.find("Runtime error " + std::to_string(plan.failError)), std::string::npos) << where << "\n"
                                                                                                     << run.kept;
    }
    // A save that failed took its temporary file away, so did a close
    // handler; one cut short left none the disk had kept. (Before the close
    // handler is installed a close ends the program at once.)
    if (plan.closeAt == 0 || scenario.closeSaves) {
      EXPECT_EQ(Temporaries(), "") << where;
    }
    // The old file byte for byte, or the new one whole.
    if (fs::exists(scenario.file)) {
      const std::string now = ReadFile(scenario.file);
      EXPECT_TRUE((existed && now == old) || scenario.isNew(now)) << where << ": " << now.size() << " bytes";
    } else {
      EXPECT_FALSE(existed) << where << ": the old file is gone";
    }

    // The next start: no stale temporary file, a readable table.
    const ChildRun next = InChild(Kept::kConsole, [] {
      vurotest::StartMachine();
      InitHiscoreTable();
      RemoveStaleSaveFiles();
      if (!FileExists(kHiscores)) SaveHiscores(kHiscores, TableLeft::kScrambled);
      LoadHiscores(kHiscores);
      Halt(0);
    });
    EXPECT_EQ(next.exitCode, 0) << where << ": the next start\n" << next.kept;
    EXPECT_EQ(Temporaries(), "") << where << ": after the next start";
    EXPECT_EQ(Decode(ReadFile(kHiscores)).size(), 10u) << where;
    return true;
  }

  enum class Fault { kFail, kPowerCut, kClose };

  void Walk(const machine::FaultPlan& base, Fault fault) {
    for (const Scenario& scenario : Scenarios()) {
      uint32_t n = 1;
      for (;; ++n) {
        machine::FaultPlan plan = base;
        (fault == Fault::kFail ? plan.failAt : fault == Fault::kPowerCut ? plan.powerCutAt : plan.closeAt) = n;
        if (!RunOnce(scenario, plan, n)) break;
        if (HasFailure()) return;
      }
      // Each save opens, writes, commits and renames at the least.
      EXPECT_GT(n, 4u) << scenario.name;
    }
  }
};

TEST_F(SaveFaults, EveryStepFailsInTurn) {
  for (uint16_t error : {kDosAccessDenied, kDiskWriteError}) {
    machine::FaultPlan plan;
    plan.failError = error;
    Walk(plan, Fault::kFail);
  }
}

TEST_F(SaveFaults, PowerCutAfterEveryStep) { Walk({}, Fault::kPowerCut); }

// A window close or a signal noticed at each step in turn: the close
// handler's ShutDown saves again, inside the interrupted save.
TEST_F(SaveFaults, CloseRequestAtEveryStep) { Walk({}, Fault::kClose); }

}  // namespace
