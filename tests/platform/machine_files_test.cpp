// DOS file handles on host files, and DOS error numbers for host failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"
#include "tests/platform/machine_fake_backend.h"
#include "tests/platform/scratch_current_folder.h"

namespace {

using machinetest::FakeBackend;
using machinetest::PowerOn;

// Each test in a fresh current folder.
class FilesTest : public testing::Test {
 protected:
  void SetUp() override { PowerOn(backend_); }
  void TearDown() override { PowerOn(backend_); }  // closes what a test left open
  static void Put(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }
  static std::string Get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  FakeBackend backend_;
  machinetest::ScratchCurrentFolder folder_{"machine-files"};
};

TEST_F(FilesTest, WriteSeekReadRoundTrip) {
  FileHandle file = -1;
  ASSERT_EQ(FileCreate("vuro.his", file), 0);
  EXPECT_EQ(FileWrite(file, "abcdefgh", 8), 0);
  uint32_t size = 0;
  EXPECT_EQ(FileSize(file, size), 0);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(FileSeek(file, 2), 0);
  char got[4] = {};
  EXPECT_EQ(FileRead(file, got, 3), 0);
  EXPECT_EQ(std::string(got), "cde");
  EXPECT_EQ(FileSeek(file, 6), 0);
  EXPECT_EQ(FileWrite(file, "XYZ", 3), 0);  // past the old end
  EXPECT_EQ(FileCommit(file), 0);
  EXPECT_EQ(FileClose(file), 0);
  EXPECT_EQ(Get("vuro.his"), "abcdefXYZ");
}

TEST_F(FilesTest, CreateTruncatesAndOpenKeepsTheContents) {
  Put("a.dat", "old contents");
  FileHandle file = -1;
  ASSERT_EQ(FileOpen("a.dat", file), 0);
  EXPECT_EQ(FileWrite(file, "new", 3), 0);  // opened for writing too
  EXPECT_EQ(FileClose(file), 0);
  EXPECT_EQ(Get("a.dat"), "new contents");
  ASSERT_EQ(FileCreate("a.dat", file), 0);
  EXPECT_EQ(FileClose(file), 0);
  EXPECT_EQ(Get("a.dat"), "");
}

// A file opened only to read is read ahead; it must still read as DOS
// reads: a whole record, or error 100 at the end of the file with the
// position moved past what was there. Both kinds of handle, step by step,
// against that rule, across the read-ahead's edges; also where the backend
// says no other program changes the files (the size is then taken once).
TEST_F(FilesTest, ReadsGiveWholeRecordsOrTheEndOfTheFileWithEitherOpen) {
  constexpr uint32_t kSize = 20000;
  std::string pattern(kSize, '\0');
  for (uint32_t i = 0; i < kSize; ++i) pattern[i] = static_cast<char>(i * 7 % 251);
  Put("data.mif", pattern);
  struct Step {
    bool seek;
    uint32_t value;  // the position, or the bytes to read
  };
  const std::vector<Step> steps = {{false, 128},  {false, 4096}, {true, 8100},  {false, 200},   {false, 1},
                                   {true, 3},     {false, 0},    {false, 9000}, {false, 8192},  {true, 19990},
                                   {false, 20},   {false, 1},    {true, 19000}, {false, 999},   {false, 2},
                                   {true, 30000}, {false, 5},    {true, 0},     {false, 10000}, {true, 12000},
                                   {false, 8000}, {false, 1},    {true, 11999}, {false, 3}};
  for (const auto& [readOnly, unshared] : {std::pair{false, false}, {true, false}, {true, true}}) {
    SCOPED_TRACE(readOnly ? "open to read" : "open");
    SCOPED_TRACE(unshared ? "unshared files" : "shared files");
    backend_.unshared = unshared;
    FileHandle file = -1;
    ASSERT_EQ(readOnly ? FileOpenRead("data.mif", file) : FileOpen("data.mif", file), 0);
    uint32_t at = 0;
    for (size_t n = 0; n < steps.size(); ++n) {
      SCOPED_TRACE(n);
      if (steps[n].seek) {
        EXPECT_EQ(FileSeek(file, steps[n].value), 0);
        at = steps[n].value;
        continue;
      }
      const uint32_t count = steps[n].value;
      std::string got(count, '\x55');
      const bool whole = uint64_t{at} + count <= kSize;
      EXPECT_EQ(FileRead(file, got.data(), count), whole ? 0 : kDiskReadError);
      const uint32_t there = at >= kSize ? 0 : std::min(count, kSize - at);
      EXPECT_EQ(got.substr(0, there), pattern.substr(std::min(at, kSize), there));
      at += there;
    }
    uint32_t size = 0;
    EXPECT_EQ(FileSize(file, size), 0);
    EXPECT_EQ(size, kSize);
    EXPECT_EQ(FileClose(file), 0);
  }

  // What this program writes through another handle is read after it, the
  // size too, and a handle opened to read takes no writes.
  FileHandle reader = -1, writer = -1;
  ASSERT_EQ(FileOpenRead("data.mif", reader), 0);
  char got[4] = {};
  EXPECT_EQ(FileRead(reader, got, 2), 0);
  ASSERT_EQ(FileOpen("data.mif", writer), 0);
  EXPECT_EQ(FileSeek(writer, 2), 0);
  EXPECT_EQ(FileWrite(writer, "AB", 2), 0);
  EXPECT_EQ(FileRead(reader, got, 2), 0);
  EXPECT_EQ(std::string(got, 2), "AB");
  EXPECT_EQ(FileSeek(writer, kSize), 0);
  EXPECT_EQ(FileWrite(writer, "CD", 2), 0);
  uint32_t size = 0;
  EXPECT_EQ(FileSize(reader, size), 0);
  EXPECT_EQ(size, kSize + 2);
  EXPECT_EQ(FileWrite(reader, "x", 1), kDosInvalidHandle);
  EXPECT_EQ(FileClose(writer), 0);
  EXPECT_EQ(FileClose(reader), 0);
}

TEST_F(FilesTest, RenameReplacesTheTargetAndDeleteRemoves) {
  Put("new.tmp", "fresh");
  Put("vuro001.sav", "stale");
  EXPECT_EQ(FileRename("new.tmp", "vuro001.sav"), 0);
  EXPECT_EQ(Get("vuro001.sav"), "fresh");
  EXPECT_FALSE(std::filesystem::exists("new.tmp"));
  EXPECT_EQ(FileDelete("vuro001.sav"), 0);
  EXPECT_FALSE(std::filesystem::exists("vuro001.sav"));
}

// Real failures of the host and the numbers DOS gives for them.
TEST_F(FilesTest, FailuresGiveTheirDosNumbers) {
  Put("short.dat", "0123456789");
  Put("plain", "x");
  std::filesystem::create_directory("folder");
  FileHandle file = -1;
  EXPECT_EQ(FileOpen("missing.dat", file), kDosFileNotFound);
  EXPECT_EQ(FileDelete("missing.dat"), kDosFileNotFound);
  EXPECT_EQ(FileRename("missing.dat", "other.dat"), kDosFileNotFound);
  EXPECT_EQ(FileRename("short.dat", "nowhere/short.dat"), kDosPathNotFound);  // the file is there
  EXPECT_EQ(FileOpen("nowhere/vuro.his", file), kDosPathNotFound);
  EXPECT_EQ(FileCreate("nowhere/vuro.his", file), kDosPathNotFound);
  EXPECT_EQ(FileOpen("plain/vuro.his", file), kDosPathNotFound);       // ENOTDIR
  EXPECT_EQ(FileOpen(std::string(300, 'n'), file), kDosPathNotFound);  // ENAMETOOLONG
  EXPECT_EQ(FileOpen("folder", file), kDosAccessDenied);               // EISDIR
  EXPECT_EQ(FileCreate("folder", file), kDosAccessDenied);
  EXPECT_EQ(FileDelete("folder"), kDosAccessDenied);
  EXPECT_EQ(FileOpen(std::string_view("short.dat\0x", 11), file), kDosPathNotFound);

  ASSERT_EQ(FileOpen("short.dat", file), 0);
  char buffer[20];
  EXPECT_EQ(FileRead(file, buffer, 20), kDiskReadError);  // 10 of 20 bytes
  EXPECT_EQ(FileClose(file), 0);
  EXPECT_EQ(FileClose(file), kDosInvalidHandle);
  EXPECT_EQ(FileRead(file, buffer, 1), kDosInvalidHandle);
  EXPECT_EQ(FileWrite(1, "x", 1), kDosInvalidHandle);  // not a handle of ours

  // A device is no game file: refused before it could block or fill up.
  EXPECT_EQ(FileOpen("/dev/full", file), kDosAccessDenied);
  EXPECT_EQ(FileOpen("/dev/zero", file), kDosAccessDenied);
  // A write the host refuses (here over the file-size limit) is a write error.
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 4;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || FileCreate("big.dat", file) != 0) _exit(2);
        _exit(FileWrite(file, "0123456789", 10) == kDiskWriteError ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

using FilesDeathTest = FilesTest;

// ------------------------------------------------------------ fault plan

TEST_F(FilesTest, TheNthOperationFailsWithTheErrorAndDoesNothing) {
  Put("kept.dat", "kept");
  machine::SetFaultPlan({3, 101, 0});
  FileHandle file = -1;
  ASSERT_EQ(FileOpen("kept.dat", file), 0);  // 1
  char got[4];
  EXPECT_EQ(FileRead(file, got, 4), 0);        // 2
  EXPECT_EQ(FileWrite(file, "lost", 4), 101);  // 3: not written
  EXPECT_EQ(FileClose(file), 0);               // 4
  EXPECT_EQ(FileDelete("kept.dat"), 0);        // 5
  EXPECT_EQ(machine::FileOperationsDone(), 5u);
  EXPECT_FALSE(std::filesystem::exists("kept.dat"));
  // A new plan counts from 1 again.
  machine::SetFaultPlan({1, 5, 0});
  EXPECT_EQ(FileCreate("kept.dat", file), 5);
  EXPECT_FALSE(std::filesystem::exists("kept.dat"));
}

// A close request planned for operation 2 is acted on as it begins: the
// handler sees the files as operation 1, FileCreate("a"), left them.
struct CloseAtCase {
  const char* what;
  void (*operation2)(FileHandle a);
  bool (*untouched)();  // in the close handler
};

void PrintTo(const CloseAtCase& c, std::ostream* out) { *out << c.what; }

class CloseAtTest : public FilesTest, public testing::WithParamInterface<CloseAtCase> {};

const CloseAtCase* closeAtCase = nullptr;

TEST_P(CloseAtTest, ArrivesBeforeTheOperationRuns) {
  closeAtCase = &GetParam();
  EXPECT_EXIT(
      {
        SetCloseHandler([] { std::_Exit(closeAtCase->untouched() ? 10 : 11); });
        machine::FaultPlan plan;
        plan.closeAt = 2;
        machine::SetFaultPlan(plan);
        FileHandle a = -1;
        IoCheck(FileCreate("a", a));
        closeAtCase->operation2(a);
        IoCheck(FileDelete("a"));  // a request noticed late would show here
        std::_Exit(12);
      },
      testing::ExitedWithCode(10), "")
      << closeAtCase->what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CloseAtTest,
    testing::Values(CloseAtCase{"create",
                                [](FileHandle) {
                                  FileHandle b = -1;
                                  IoCheck(FileCreate("b", b));
                                },
                                [] { return !std::filesystem::exists("b"); }},
                    CloseAtCase{"write", [](FileHandle a) { IoCheck(FileWrite(a, "new", 3)); },
                                [] { return std::filesystem::file_size("a") == 0; }},
                    CloseAtCase{"rename", [](FileHandle) { IoCheck(FileRename("a", "b")); },
                                [] { return std::filesystem::exists("a") && !std::filesystem::exists("b"); }},
                    CloseAtCase{"delete", [](FileHandle) { IoCheck(FileDelete("a")); },
                                [] { return std::filesystem::exists("a"); }}),
    [](const testing::TestParamInfo<CloseAtCase>& param) { return std::string(param.param.what); });

// Steps, then the power cut right after the last of them (operation
// `operations`), and what the disk model keeps of "f" and "g".
struct PowerCutCase {
  const char* what;
  void (*steps)();
  uint32_t operations;
  const char* f;  // nullptr: no such file
  const char* g;
};

void Write(const char* name, bool create, bool commit) {
  FileHandle file = -1;
  IoCheck(create ? FileCreate(name, file) : FileOpen(name, file));
  IoCheck(FileWrite(file, "new", 3));
  if (commit) IoCheck(FileCommit(file));
  IoCheck(FileClose(file));
}

void PrintTo(const PowerCutCase& c, std::ostream* out) { *out << c.what; }

class PowerCutTest : public FilesTest, public testing::WithParamInterface<PowerCutCase> {};

TEST_P(PowerCutTest, KeepsWhatARealDiskKeeps) {
  const PowerCutCase& c = GetParam();
  Put("f", "old");  // on the disk before the run
  EXPECT_EXIT(
      {
        machine::SetFaultPlan({0, 0, c.operations});
        c.steps();
        std::_Exit(1);
      },
      testing::ExitedWithCode(machine::kPowerCutStatus), "")
      << c.what;
  for (auto [name, kept] : {std::pair{"f", c.f}, std::pair{"g", c.g}}) {
    if (kept == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(name)) << c.what << ": " << name;
    } else {
      EXPECT_EQ(Get(name), kept) << c.what << ": " << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PowerCutTest,
    testing::Values(PowerCutCase{"written, not committed", [] { Write("f", false, false); }, 3, "old", nullptr},
                    PowerCutCase{"written and committed", [] { Write("f", false, true); }, 4, "new", nullptr},
                    PowerCutCase{"truncated, not committed", [] { Write("f", true, false); }, 3, "old", nullptr},
                    PowerCutCase{"new file, folder not committed", [] { Write("g", true, true); }, 4, "old", nullptr},
                    PowerCutCase{"deleted, folder not committed", [] { IoCheck(FileDelete("f")); }, 1, "old", nullptr},
                    PowerCutCase{"committed, renamed over",
                                 [] {
                                   Write("g", true, true);
                                   IoCheck(FileRename("g", "f"));
                                 },
                                 5, "new", nullptr},
                    // The name is on the disk, the data it points at never was.
                    PowerCutCase{"renamed over without a commit",
                                 [] {
                                   Write("g", true, false);
                                   IoCheck(FileRename("g", "f"));
                                 },
                                 4, "", nullptr},
                    PowerCutCase{"a rename commits the whole folder",
                                 [] {
                                   Write("g", true, true);
                                   Write("h", true, true);
                                   IoCheck(FileRename("h", "f"));
                                 },
                                 9, "new", "new"},
                    // The folder is touched again after the create, never committed.
                    PowerCutCase{"new name after the folder's last commit",
                                 [] {
                                   Write("h", true, true);
                                   IoCheck(FileRename("h", "f"));
                                   Write("g", true, true);
                                   Write("f", false, true);
                                 },
                                 13, "new", nullptr}),
    [](const testing::TestParamInfo<PowerCutCase>& param) { return "Case" + std::to_string(param.index); });

// Two programs in one folder; the other one is a child process here.
TEST_F(FilesTest, CreateNewTakesAFreeNameOnlyAndHoldsIt) {
  Put("taken", "x");
  FileHandle file = -1;
  EXPECT_EQ(FileCreateNew("taken", file), kDosFileExists);
  EXPECT_EQ(Get("taken"), "x");
  ASSERT_EQ(FileCreateNew("mine", file), 0);
  EXPECT_EQ(FileWrite(file, "data", 4), 0);
  // Another program may not clear away a file that is held...
  EXPECT_EXIT(std::_Exit(FileDeleteUnheld("mine")), testing::ExitedWithCode(kDosLockViolation), "");
  EXPECT_EQ(Get("mine"), "data");
  EXPECT_EQ(FileClose(file), 0);
  // ... but one that nobody holds any more.
  EXPECT_EXIT(std::_Exit(FileDeleteUnheld("mine")), testing::ExitedWithCode(0), "");
  EXPECT_FALSE(std::filesystem::exists("mine"));
  EXPECT_EQ(FileDeleteUnheld("mine"), kDosFileNotFound);
}

TEST_F(FilesTest, OpenLockedWaitsForTheHolderAndFollowsAReplacement) {
  Put("table", "first");
  FileHandle held = -1;
  ASSERT_EQ(FileOpenLocked("table", held), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  if (other == 0) {
    // The lock belongs to the parent's copy of the handle alone.
    close(held);
    // Waits for the lock, then must read what the holder left in place.
    FileHandle file = -1;
    if (write(ready[1], "x", 1) != 1 || FileOpenLocked("table", file) != 0) std::_Exit(2);
    char got[6] = {};
    std::_Exit(FileRead(file, got, 6) == 0 && std::string(got, 6) == "second" ? 0 : 3);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // The holder replaces the file while the other waits on the old one.
  Put("table.new", "second");
  ASSERT_EQ(FileRename("table.new", "table"), 0);
  EXPECT_EQ(FileClose(held), 0);
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(ready[0]);
  close(ready[1]);
}


// Under a limit of 16 descriptors, creates files until one fails; ends
// with that failure's number.
void CreateUntilRefused() {
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 16;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(255);
  FileHandle file = -1;
  uint16_t error = 0;
  for (int i = 0; i < 32 && error == 0; ++i) error = FileCreate("f" + std::to_string(i), file);
  std::_Exit(error);
}

TEST_F(FilesDeathTest, TooManyOpenFilesIs4) {
  EXPECT_EXIT(CreateUntilRefused(), testing::ExitedWithCode(kDosTooManyOpenFiles), "");
}

TEST_F(FilesDeathTest, IoCheckEndsWithTheErrorNumber) {
  FileHandle file = -1;
  EXPECT_EXIT(IoCheck(FileOpen("missing.dat", file)), testing::ExitedWithCode(2), "");
  IoCheck(0);  // success goes on
}

// The errno values a test cannot provoke as root, and the fall-backs.
TEST(DosErrorNumbers, MapEveryHostErrorByTheStep) {
  using machine::internal::DosErrorFromErrno;
  using Step = machine::internal::FileStep;
  struct Case {
    int error;
    Step step;
    uint16_t dos;
  };
  for (Case c : {Case{ENOENT, Step::kOpen, 2},    Case{ENOTDIR, Step::kOpen, 3},  Case{ENAMETOOLONG, Step::kOpen, 3},
                 Case{EMFILE, Step::kOpen, 4},    Case{ENFILE, Step::kOpen, 4},   Case{EACCES, Step::kOpen, 5},
                 Case{EPERM, Step::kOther, 5},    Case{EROFS, Step::kOpen, 5},    Case{EROFS, Step::kWrite, 5},
                 Case{EISDIR, Step::kRead, 5},    Case{EBADF, Step::kRead, 6},    Case{EBADF, Step::kWrite, 6},
                 Case{ENOSPC, Step::kWrite, 101}, Case{EFBIG, Step::kWrite, 101}, Case{EIO, Step::kRead, 100},
                 Case{EIO, Step::kWrite, 101},    Case{EIO, Step::kOpen, 5},      Case{EINVAL, Step::kRead, 100},
                 Case{EPIPE, Step::kWrite, 101},  Case{ENXIO, Step::kOpen, 5}}) {
    EXPECT_EQ(DosErrorFromErrno(c.error, c.step), c.dos) << c.error;
  }
}

}  // namespace
