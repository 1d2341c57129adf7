// DOS file handles on host files, and DOS error numbers for host failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>

#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"
#include "tests/platform/machine_fake_backend.h"

namespace {

using machinetest::FakeBackend;
using machinetest::PowerOn;

// Each test in a fresh current folder.
class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    PowerOn(backend_);
    char pattern[] = "/tmp/vuro-machine-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    PowerOn(backend_);  // closes what a test left open
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }
  static void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string Get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  FakeBackend backend_;
  std::filesystem::path folder_, previous_;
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
  EXPECT_EQ(FileOpen("nowhere/vuro.his", file), kDosPathNotFound);
  EXPECT_EQ(FileCreate("nowhere/vuro.his", file), kDosPathNotFound);
  EXPECT_EQ(FileOpen("plain/vuro.his", file), kDosPathNotFound);  // ENOTDIR
  EXPECT_EQ(FileOpen(std::string(300, 'n'), file), kDosPathNotFound);  // ENAMETOOLONG
  EXPECT_EQ(FileOpen("folder", file), kDosAccessDenied);    // EISDIR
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

  ASSERT_EQ(FileOpen("/dev/full", file), 0);
  EXPECT_EQ(FileWrite(file, "x", 1), kDiskWriteError);  // ENOSPC
  EXPECT_EQ(FileClose(file), 0);
}

using FilesDeathTest = FilesTest;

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
  for (Case c : {Case{ENOENT, Step::kOpen, 2}, Case{ENOTDIR, Step::kOpen, 3}, Case{ENAMETOOLONG, Step::kOpen, 3},
                 Case{EMFILE, Step::kOpen, 4}, Case{ENFILE, Step::kOpen, 4}, Case{EACCES, Step::kOpen, 5},
                 Case{EPERM, Step::kOther, 5}, Case{EROFS, Step::kOpen, 5}, Case{EROFS, Step::kWrite, 5},
                 Case{EISDIR, Step::kRead, 5}, Case{EBADF, Step::kRead, 6}, Case{EBADF, Step::kWrite, 6},
                 Case{ENOSPC, Step::kWrite, 101}, Case{EFBIG, Step::kWrite, 101}, Case{EIO, Step::kRead, 100},
                 Case{EIO, Step::kWrite, 101}, Case{EIO, Step::kOpen, 5}, Case{EINVAL, Step::kRead, 100},
                 Case{EPIPE, Step::kWrite, 101}, Case{ENXIO, Step::kOpen, 5}}) {
    EXPECT_EQ(DosErrorFromErrno(c.error, c.step), c.dos) << c.error;
  }
}

}  // namespace
