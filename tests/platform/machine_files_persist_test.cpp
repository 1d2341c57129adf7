// Finished file changes reach the backend's storage (the browser's), and a
// failure there is the program's write error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "tests/platform/machine_fake_backend.h"
#include "tests/platform/scratch_current_folder.h"

namespace {

using machinetest::FakeBackend;
using machinetest::PowerOn;

// The tests compare the backend's `persists` and `locksHeld` counts before and after file calls.
// The scratch folder is a member, so it is already in place when SetUp writes into it and still
// there when TearDown resets the machine.
class PersistTest : public testing::Test {
 protected:
  void SetUp() override {
    PowerOn(backend_);
    // Written through a host stream, not the file operations, so it adds nothing to `persists`.
    std::ofstream("data.mif", std::ios::binary) << "frames";
  }
  void TearDown() override { PowerOn(backend_); }
  FakeBackend backend_;
  machinetest::ScratchCurrentFolder folder_{"machine-persist"};
};

TEST_F(PersistTest, OnlyChangesThatAreDoneAreMadeToLast) {
  FileHandle file = -1;
  char got[6];
  ASSERT_EQ(FileOpen("data.mif", file), 0);
  ASSERT_EQ(FileRead(file, got, 6), 0);
  ASSERT_EQ(FileClose(file), 0);
  EXPECT_EQ(backend_.persists, 0) << "a file only read changes nothing";

  ASSERT_EQ(FileCreate("vuro.his", file), 0);
  ASSERT_EQ(FileWrite(file, "abc", 3), 0);
  EXPECT_EQ(backend_.persists, 0) << "nothing is finished while the file is open";
  ASSERT_EQ(FileCommit(file), 0);
  EXPECT_EQ(backend_.persists, 1);
  ASSERT_EQ(FileClose(file), 0);
  // The close counts again although nothing was written since the commit.
  EXPECT_EQ(backend_.persists, 2);

  ASSERT_EQ(FileOpen("data.mif", file), 0);
  ASSERT_EQ(FileWrite(file, "F", 1), 0);
  ASSERT_EQ(FileClose(file), 0);
  EXPECT_EQ(backend_.persists, 3) << "a file opened, then written";

  ASSERT_EQ(FileRename("vuro.his", "vuro.bak"), 0);
  // Rename and delete work on names, with no handle to close, so each is made to last at once.
  EXPECT_EQ(backend_.persists, 4);
  ASSERT_EQ(FileDelete("vuro.bak"), 0);
  EXPECT_EQ(backend_.persists, 5);
}

TEST_F(PersistTest, ACreatedFileClosedUnwrittenIsMadeToLastOnce) {
  // A new empty file is a change of the folder all the same.
  struct Case {
    const char* what;
    uint16_t (*create)(std::string_view, FileHandle&);
    const char* name;
  };
  for (const Case& c : {Case{"create", FileCreate, "vuro.log"}, Case{"create new", FileCreateNew, "vuro.his.tmp"}}) {
    FileHandle file = -1;
    // Both cases share one backend, so the count is taken as a difference.
    const int before = backend_.persists;
    ASSERT_EQ(c.create(c.name, file), 0) << c.what;
    ASSERT_EQ(FileClose(file), 0) << c.what;
    EXPECT_EQ(backend_.persists - before, 1) << c.what;
  }
}

// A file only cut short, nothing written: a change all the same.
TEST_F(PersistTest, ATruncateAloneIsMadeToLastAtTheClose) {
  FileHandle file = -1;
  ASSERT_EQ(FileOpen("data.mif", file), 0);
  ASSERT_EQ(FileSeek(file, 2), 0);
  ASSERT_EQ(FileTruncate(file), 0);
  const int before = backend_.persists;
  ASSERT_EQ(FileClose(file), 0);
  EXPECT_EQ(backend_.persists - before, 1);
  std::ifstream cut("data.mif", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cut), {}), "fr");
}

// The commit is the host's own (a power cut keeps what it made durable),
// not only the storage's.
TEST_F(PersistTest, ACommitMakesTheHostKeepTheFile) {
  FileHandle file = -1;
  ASSERT_EQ(FileCreate("vuro.his", file), 0);
  ASSERT_EQ(FileWrite(file, "abc", 3), 0);
  EXPECT_EQ(backend_.DurableBytesOf("vuro.his"), std::nullopt) << "written, not committed";
  ASSERT_EQ(FileCommit(file), 0);
  EXPECT_EQ(backend_.DurableBytesOf("vuro.his"), "abc");
  ASSERT_EQ(FileClose(file), 0);
}

TEST_F(PersistTest, StorageThatFailsIsAWriteError) {
  backend_.persistFails = true;
  FileHandle file = -1;
  // Create and write still succeed, as neither asks the storage for anything; the failure first
  // shows at the commit.
  ASSERT_EQ(FileCreate("vuro.log", file), 0);
  ASSERT_EQ(FileWrite(file, "line\r\n", 6), 0);
  EXPECT_EQ(FileCommit(file), kDiskWriteError);
  EXPECT_EQ(FileClose(file), kDiskWriteError);
  EXPECT_EQ(FileRename("vuro.log", "old.log"), kDiskWriteError);
  // The rename reported an error but had already happened in the folder: otherwise old.log would
  // be missing and this would give kDosFileNotFound.
  EXPECT_EQ(FileDelete("old.log"), kDiskWriteError);
}

// Storage shared with other programs (browser tabs): the backend's lock is
// taken before the locked open, so that the file read is the one stored
// last, and held until that handle is closed, also when the open fails.
TEST_F(PersistTest, TheBackendsLockCoversTheLockedOpenUntilItsClose) {
  std::ofstream("vuro.his", std::ios::binary) << "old";
  // The hook runs inside LockFile and plays another program's save that arrives with the lock.
  backend_.whenLocked = [](const std::string& path) { std::ofstream(path, std::ios::binary) << "new"; };
  FileHandle file = -1;
  ASSERT_EQ(FileOpenLocked("vuro.his", file), 0);
  EXPECT_EQ(backend_.locksHeld, 1);
  char got[3];
  ASSERT_EQ(FileRead(file, got, 3), 0);
  EXPECT_EQ(std::string(got, 3), "new") << "the file was opened before the backend's lock brought it up to date";
  FileHandle other = -1;
  ASSERT_EQ(FileOpen("data.mif", other), 0);
  ASSERT_EQ(FileClose(other), 0);
  EXPECT_EQ(backend_.locksHeld, 1) << "another handle's close let the lock go";
  ASSERT_EQ(FileClose(file), 0);
  EXPECT_EQ(backend_.locksHeld, 0);

  // Left in place, the hook would create missing.his while the lock is taken, and the open would
  // find a file.
  backend_.whenLocked = nullptr;
  EXPECT_EQ(FileOpenLocked("missing.his", file), kDosFileNotFound);
  // The fake backend did grant this lock, raising the count to 1, so the failed open has to give
  // it back.
  EXPECT_EQ(backend_.locksHeld, 0) << "a failed open kept the lock";

  backend_.lockError = kDosAccessDenied;
  EXPECT_EQ(FileOpenLocked("vuro.his", file), kDosAccessDenied);
  // Here the lock was refused and never counted. An unlock after the refusal would leave -1, so 0
  // shows that there was none.
  EXPECT_EQ(backend_.locksHeld, 0);
}

}  // namespace
