// The file operations a save leans on when the folder is not simple: names
// that are symbolic links, a name made only if free, a file cut to length,
// appends from two handles, and a lock another program keeps.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "tests/platform/scratch_current_folder.h"

namespace {

namespace fs = std::filesystem;

// Time stands; a wait for another program counts and, when asked, brings
// a close request (a signal, the window closed).
class WaitingBackend final : public machine::Backend {
 public:
  void AdvanceTo(int64_t ns, machine::WaitKind) override { machine::SetNow(ns); }
  void Poll() override {}
  void WaitForKey() override { machine::KeyPress(0x1C, 13); }
  bool WaitForOthers(int64_t, const std::string&) override {
    if (++waits == closeAtWait) machine::RequestClose();
    return !machine::CloseRequested();
  }
  int waits = 0;
  int closeAtWait = 0;
};

class LinksAndLocks : public testing::Test {
 protected:
  void SetUp() override {
    machine::Settings settings;
    settings.video = machine::Video::kHeadless;
    machine::Reset(settings, &backend_);
  }
  void TearDown() override { machine::Reset(machine::Settings{}, &backend_); }
  static void Put(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }
  static std::string Get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  WaitingBackend backend_;
  machinetest::ScratchCurrentFolder folder_{"links-locks"};
};

TEST_F(LinksAndLocks, TrueNameFollowsLinksAsOpenDoes) {
  fs::create_directories("synced/deeper");
  Put("synced/deeper/table", "x");
  fs::create_symlink("deeper/table", "synced/inner");  // relative to its own folder
  fs::create_symlink("synced/inner", "chain");         // a link to a link
  fs::create_symlink(fs::absolute("synced/deeper/table"), "absolute");
  fs::create_symlink("synced/not-yet", "dangling");
  fs::create_symlink("loop-b", "loop-a");
  fs::create_symlink("loop-a", "loop-b");
  struct Case {
    const char* name;
    uint16_t error;
    std::string trueName;
  };
  const Case cases[] = {
      {"plain", 0, "plain"},
      {"synced/inner", 0, "synced/deeper/table"},
      {"chain", 0, "synced/deeper/table"},
      {"absolute", 0, fs::absolute("synced/deeper/table").string()},
      {"dangling", 0, "synced/not-yet"},
      {"loop-a", kDosPathNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string got;
    EXPECT_EQ(FileTrueName(c.name, got), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(got, c.trueName) << c.name;
    }
  }
}

TEST_F(LinksAndLocks, RenameNewNeverReplaces) {
  Put("made", "new");
  ASSERT_EQ(FileRenameNew("made", "free"), 0);
  EXPECT_EQ(Get("free"), "new");
  EXPECT_FALSE(fs::exists("made"));
  Put("second", "other");
  EXPECT_EQ(FileRenameNew("second", "free"), kDosFileExists);
  EXPECT_EQ(Get("free"), "new");
  EXPECT_EQ(Get("second"), "other");
}

TEST_F(LinksAndLocks, TruncateEndsTheFileAtThePosition) {
  Put("file", "0123456789");
  FileHandle file = -1;
  ASSERT_EQ(FileOpen("file", file), 0);
  ASSERT_EQ(FileSeek(file, 4), 0);
  EXPECT_EQ(FileTruncate(file), 0);
  EXPECT_EQ(FileClose(file), 0);
  EXPECT_EQ(Get("file"), "0123");
}

TEST_F(LinksAndLocks, AppendsFromTwoHandlesKeepEveryWrite) {
  Put("log", "old\n");
  FileHandle first = -1, second = -1;
  ASSERT_EQ(FileAppend("log", first), 0);
  ASSERT_EQ(FileAppend("log", second), 0);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(FileWrite(first, "a\n", 2), 0);
    ASSERT_EQ(FileWrite(second, "bb\n", 3), 0);
  }
  EXPECT_EQ(FileClose(first), 0);
  EXPECT_EQ(FileClose(second), 0);
  EXPECT_EQ(Get("log"), "old\na\nbb\na\nbb\na\nbb\n");
}

// Another program keeps the lock (a stopped game): the wait goes on until
// a close request, which ends it with 33 and leaves nothing open.
TEST_F(LinksAndLocks, CloseRequestEndsTheWaitForALock) {
  Put("table", "held");
  const int other = open("table", O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  backend_.closeAtWait = 5;
  FileHandle file = -1;
  EXPECT_EQ(FileOpenLocked("table", file), kDosLockViolation);
  EXPECT_EQ(backend_.waits, 5);
  close(other);
}

}  // namespace
