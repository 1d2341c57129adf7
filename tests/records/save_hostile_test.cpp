// Saves in game folders that work against them: a hiscore file that is a
// symbolic link, another game making the first file meanwhile, a folder
// that takes no new file, a disk without locks, every temporary name
// taken, a file-size limit.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "records/hiscore_entry.h"
#include "records/hiscore_table.h"
#include "records/safe_file.h"
#include "tests/records/records_fixture.h"
#include "tests/support/hiscore_file.h"

namespace {

namespace fs = std::filesystem;
using recordstest::DropPrivileges;
using recordstest::ChildRun;
using recordstest::InChild;
using recordstest::Kept;
using vurotest::ReadFile;
using vurotest::WriteFile;

constexpr int kUnmet = 77;  // the walk's run ended without meeting the fault

using Entries = std::vector<hiscorefile::Entry>;

// "P1" 1000 down to "P10" 100.
Entries Ladder() {
  Entries entries;
  for (int k = 1; k <= 10; ++k) entries.push_back({"P" + std::to_string(k), 1100 - 100 * k});
  return entries;
}

Entries With(Entries entries, const hiscorefile::Entry& entry) {
  for (size_t k = 0; k < 9; ++k) {
    if (entries[k].score < entry.score) {
      entries.insert(entries.begin() + static_cast<ptrdiff_t>(k), entry);
      entries.pop_back();
      break;
    }
  }
  return entries;
}

// The entries of a whole table at the start of `file`; empty otherwise.
Entries Decode(const std::string& file) {
  if (file.size() < 207 || file.substr(0, 31) != "vuro taplimo! <crypted hiscore>") return {};
  Entries entries;
  for (int k = 1; k <= 10; ++k) entries.push_back(hiscorefile::ReadEntry(file.substr(0, 207), k));
  return entries;
}

std::string Describe(const Entries& entries) {
  std::string text;
  for (const auto& entry : entries) text += entry.name + ":" + std::to_string(entry.score) + " ";
  return text;
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string Temporaries(const fs::path& folder) {
  std::string names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".tmp") names += entry.path().filename().string() + " ";
  return names;
}

class HostileSave : public recordstest::InFreshFolder {};

// The start-up's save and the save after a signature, through a link
// that players make into a synced folder.
TEST_F(HostileSave, SymbolicLinkIsFollowedAndStaysALink) {
  struct Case {
    const char* name;
    bool absolute;
    bool targetExists;
  };
  const Case cases[] = {
      {"relative link", false, true},
      {"absolute link", true, true},
      {"relative link to a file not made yet", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
    fs::create_directory("synced");
    if (c.targetExists) WriteFile("synced/vuro.his", hiscorefile::HiscoreFile(Ladder(), 31, 77));
    fs::create_symlink(c.absolute ? folder_ / "synced" / "vuro.his" : fs::path("synced/vuro.his"), "vuro.his");

    const ChildRun run = InChild(Kept::kErrors, [] {
      vurotest::StartMachine();
      InitHiscoreTable();
      RemoveStaleSaveFiles();
      if (!FileExists("vuro.his")) SaveHiscores("vuro.his", TableLeft::kScrambled);
      LoadHiscores("vuro.his");
      InsertHiscore("AB", 500);
      SaveHiscores("vuro.his", TableLeft::kPlain);
      SaveHiscores("vuro.his", TableLeft::kScrambled);
      Halt(0);
    });
    EXPECT_EQ(run.exitCode, 0) << "signal " << run.signal << "\n" << run.kept;
    EXPECT_TRUE(fs::is_symlink("vuro.his"));
    const Entries before = c.targetExists ? Ladder() : Entries(10, {"", 0});
    EXPECT_EQ(Describe(Decode(ReadFile("synced/vuro.his"))), Describe(With(before, {"AB", 500})));
    EXPECT_EQ(Temporaries(folder_), "");
  }
}

// Records what the disk is asked to keep, and lets a test act at the first
// commit: there another game may save in the same folder.
class SteppingBackend final : public machine::Backend {
 public:
  void AdvanceTo(int64_t ns, machine::WaitKind) override { machine::SetNow(ns); }
  void Poll() override { machine::SetNow(machine::Now() + 10000); }
  void WaitForKey() override { machine::KeyPress(0x1C, 13); }
  bool PersistFiles() override {
    if (atFirstPersist) {
      auto action = std::move(atFirstPersist);
      atFirstPersist = nullptr;
      action();
    }
    return true;
  }
  bool WaitForOthers(int64_t, const std::string&) override {
    ++waits;
    if (atWait) atWait(waits);
    return !machine::CloseRequested();
  }

  std::function<void()> atFirstPersist;
  std::function<void(int)> atWait;
  int waits = 0;
};

void StartStepping(SteppingBackend& backend) {
  machine::Settings settings;
  settings.video = machine::Video::kHeadless;
  settings.clockStart = 889099200;  // 1998-03-05 12:00:00
  machine::Reset(settings, &backend);
}

// Game A starts in a fresh folder and is slow inside its first save; game
// C signs CCC meanwhile and its file is in place before A's.
TEST_F(HostileSave, FirstStartMergesAFileAnotherGameMadeMeanwhile) {
  const Entries other = With(Entries(10, {"", 0}), {"CCC", 300});
  const ChildRun run = InChild(Kept::kErrors, [&] {
    SteppingBackend backend;
    StartStepping(backend);
    InitHiscoreTable();
    backend.atFirstPersist = [&] { WriteFile("vuro.his", hiscorefile::HiscoreFile(other, 5, 9)); };
    if (!FileExists("vuro.his")) SaveHiscores("vuro.his", TableLeft::kScrambled);
    LoadHiscores("vuro.his");
    const HiscoreTable& shown = Hiscores();
    Halt(shown.scores[0] == 300 && shown.names[0].length == 3 ? 0 : 3);
  });
  EXPECT_EQ(run.exitCode, 0) << "the table shown lacks CCC\n" << run.kept;
  EXPECT_EQ(Describe(Decode(ReadFile("vuro.his"))), Describe(other));
  EXPECT_EQ(Temporaries(folder_), "");
}

// A read-only folder whose vuro.his may be written: the save goes over the
// old file. Each step of that path fails in turn, or the power goes after
// it: the file is never shorter than a whole table, and it holds the old
// table or the new one.
TEST_F(HostileSave, RewriteInPlaceLeavesAWholeTableAtEveryStep) {
  struct Fault {
    const char* name;
    void (*plan)(machine::FaultPlan&, uint32_t);
  };
  const Fault faults[] = {
      {"error 101", [](machine::FaultPlan& p, uint32_t n) { p.failAt = n, p.failError = kDiskWriteError; }},
      {"power cut", [](machine::FaultPlan& p, uint32_t n) { p.powerCutAt = n; }},
  };
  const size_t oldSizes[] = {207, 300};
  const Entries newTable = With(Ladder(), {"AB", 500});
  fs::permissions(folder_, fs::perms::all);
  for (const Fault& fault : faults) {
    for (size_t oldSize : oldSizes) {
      uint32_t n = 1;
      for (;; ++n) {
        SCOPED_TRACE(std::string(fault.name) + " at operation " + std::to_string(n) + ", old file of " +
                     std::to_string(oldSize) + " bytes");
        fs::permissions(folder_, fs::perms::all);
        std::string old = hiscorefile::HiscoreFile(Ladder(), 31, 77);
        old.resize(oldSize, 'x');
        WriteFile("vuro.his", old);
        fs::permissions("vuro.his", fs::perms::all);
        // Read and search only: no temporary file can be made.
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        const ChildRun run = InChild(Kept::kErrors, [&] {
          DropPrivileges();
          vurotest::StartMachine();
          InitHiscoreTable();
          LoadHiscores("vuro.his");
          InsertHiscore("AB", 500);
          machine::FaultPlan plan;
          fault.plan(plan, n);
          machine::SetFaultPlan(plan);
          SaveHiscores("vuro.his", TableLeft::kScrambled);
          Halt(machine::FileOperationsDone() < n ? kUnmet : 0);
        });
        fs::permissions(folder_, fs::perms::all);
        if (run.exitCode == kUnmet) break;
        const std::string now = ReadFile("vuro.his");
        EXPECT_GE(now.size(), 207u);
        const std::string table = Describe(Decode(now));
        EXPECT_TRUE(table == Describe(Ladder()) || table == Describe(newTable)) << table;
        if (HasFailure()) return;
      }
      // Open, write, commit, cut to length, close at the least.
      EXPECT_GT(n, 5u) << fault.name;
      // After a whole save the file is the new table and its length.
      EXPECT_EQ(fs::file_size("vuro.his"), 207u);
      EXPECT_EQ(Describe(Decode(ReadFile("vuro.his"))), Describe(newTable));
    }
  }
}

// Some network file systems answer every lock with ENOLCK: the entry is
// saved all the same, and the player is told once.
TEST_F(HostileSave, DiskWithoutLocksSavesAndSaysSoOnce) {
  WriteFile("vuro.his", hiscorefile::HiscoreFile(Ladder(), 31, 77));
  const ChildRun run = InChild(Kept::kErrors, [] {
    vurotest::StartMachine();
    InitHiscoreTable();
    machine::FaultPlan plan;
    plan.noLocks = true;
    machine::SetFaultPlan(plan);
    RemoveStaleSaveFiles();
    LoadHiscores("vuro.his");
    InsertHiscore("AB", 500);
    SaveHiscores("vuro.his", TableLeft::kPlain);
    InsertHiscore("CD", 50);
    SaveHiscores("vuro.his", TableLeft::kScrambled);
    Halt(0);
  });
  EXPECT_EQ(run.exitCode, 0) << run.kept;
  EXPECT_EQ(Occurrences(run.kept, "cannot lock"), 1) << run.kept;
  EXPECT_EQ(Describe(Decode(ReadFile("vuro.his"))), Describe(With(With(Ladder(), {"AB", 500}), {"CD", 50})));
  EXPECT_EQ(Temporaries(folder_), "");
}

// Other games hold every temporary name: the save waits for one, within
// bounds, and a close request ends the wait.
TEST_F(HostileSave, AllTemporaryNamesBusyWaitsForOne) {
  struct Case {
    const char* name;
    int releaseAtWait;  // 0: never
    bool closeAtFirstWait;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {"a name comes free", 3, false, 0, ""},
      {"none ever does", 0, false, kDosFileExists, "Runtime error 80: all temporary names busy"},
      {"a close request", 0, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
    const std::string old = hiscorefile::HiscoreFile(Ladder(), 31, 77);
    WriteFile("vuro.his", old);
    const fs::path out = folder_.parent_path() / "busy.out";
    const ChildRun run = InChild(Kept::kErrors, [&] {
      // The other games' saves, each holding its temporary file locked.
      std::vector<int> held;
      for (int slot = 0; slot < kTemporarySlots; ++slot) {
        const int fd = open(TemporaryNameOf("vuro.his", slot).c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(252);
        held.push_back(fd);
      }
      const int console = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(console, 1);
      SteppingBackend backend;
      StartStepping(backend);
      InitHiscoreTable();
      LoadHiscores("vuro.his");
      InsertHiscore("AB", 500);
      backend.atWait = [&](int wait) {
        if (c.closeAtFirstWait && wait == 1) machine::RequestClose();
        if (wait != c.releaseAtWait) return;
        // One of them is done: its file is renamed away.
        unlink(TemporaryNameOf("vuro.his", 5).c_str());
        close(held[5]);
      };
      SaveHiscores("vuro.his", TableLeft::kPlain);
      Halt(backend.waits >= 1 ? 0 : 3);
    });
    EXPECT_EQ(run.exitCode, c.exitCode) << "signal " << run.signal << "\n" << run.kept;
    EXPECT_NE(ReadFile(out).find(c.message), std::string::npos) << ReadFile(out);
    const std::string table = Describe(Decode(ReadFile("vuro.his")));
    EXPECT_EQ(table, c.releaseAtWait != 0 ? Describe(With(Ladder(), {"AB", 500})) : Describe(Ladder()));
  }
}

// Past a file-size limit the host would end the process with SIGXFSZ;
// the save must fail as on a full disk instead, the old file kept.
TEST_F(HostileSave, FileSizeLimitFailsLikeAFullDisk) {
  const std::string old = hiscorefile::HiscoreFile(Ladder(), 31, 77);
  WriteFile("vuro.his", old);
  const ChildRun run = InChild(Kept::kErrors, [] {
    machine::InstallSignalHandlers();
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 100;
    setrlimit(RLIMIT_FSIZE, &limit);
    vurotest::StartMachine();
    InitHiscoreTable();
    LoadHiscores("vuro.his");
    InsertHiscore("AB", 500);
    SaveHiscores("vuro.his", TableLeft::kScrambled);
    Halt(0);
  });
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, kDiskWriteError);
  EXPECT_EQ(ReadFile("vuro.his"), old);
  EXPECT_EQ(Temporaries(folder_), "");
}

}  // namespace
