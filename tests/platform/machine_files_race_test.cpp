// Two games in one folder at the same moment: one creates its temporary
// file while the other's start-up clears away the unheld ones.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "tests/platform/machine_fake_backend.h"
#include "tests/platform/scratch_current_folder.h"

namespace {

using machinetest::FakeBackend;
using machinetest::PowerOn;

// Both processes on one core for as long as it lives, so that the
// scheduler switches between them at any point, also between a create and
// its lock, instead of letting them run side by side.
class OneCore {
 public:
  OneCore() {
    pinned_ = sched_getaffinity(0, sizeof(previous_), &previous_) == 0;
    const int cpu = sched_getcpu();
    if (!pinned_ || cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  ~OneCore() {
    if (pinned_) sched_setaffinity(0, sizeof(previous_), &previous_);
  }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  cpu_set_t previous_{};
  bool pinned_ = false;
};

class EndedOnExit {
 public:
  explicit EndedOnExit(pid_t child) : child_(child) {}
  ~EndedOnExit() {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  EndedOnExit(const EndedOnExit&) = delete;
  EndedOnExit& operator=(const EndedOnExit&) = delete;

 private:
  pid_t child_;
};

std::string NameOf(int i) { return "save" + std::to_string(i) + ".tmp"; }

TEST(CreateNewAgainstDeleteUnheld, TheHeldFileIsAlwaysTheOneUnderTheName) {
  FakeBackend backend;
  PowerOn(backend);
  machinetest::ScratchCurrentFolder folder("create-race");
  // Enough names that a pass over them outlasts a time slice: the switch
  // to the other side then falls anywhere in a pass, also between a
  // create and its lock.
  constexpr int kNames = 64;
  constexpr int kRounds = 10000;

  const OneCore core;
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) {
      bool deleted = false;
      for (int i = 0; i < kNames; ++i) deleted |= FileDeleteUnheld(NameOf(i)) == 0;
      if (!deleted) sched_yield();
    }
  }

  // Also when an assertion leaves early.
  const EndedOnExit ended(other);

  // This side never deletes: each create that succeeds follows a delete by
  // the other side.
  int taken = 0;
  std::string lost;
  while (taken < kRounds && lost.empty()) {
    bool created = false;
    for (int i = 0; i < kNames && taken < kRounds && lost.empty(); ++i) {
      FileHandle file = -1;
      const uint16_t error = FileCreateNew(NameOf(i), file);
      if (error == kDosFileExists) continue;
      ASSERT_EQ(error, 0);
      created = true;
      ++taken;
      const std::string mark = "round " + std::to_string(taken);
      ASSERT_EQ(FileWrite(file, mark.data(), static_cast<uint32_t>(mark.size())), 0);
      // Held and locked: the other side cannot have taken it away since.
      std::ifstream named(NameOf(i), std::ios::binary);
      if (std::string(std::istreambuf_iterator<char>(named), {}) != mark) lost = NameOf(i);
      EXPECT_EQ(FileClose(file), 0);
    }
    if (!created) sched_yield();
  }
  EXPECT_EQ(lost, "") << "in round " << taken << " the file held was no longer the one under its name";
}

}  // namespace
