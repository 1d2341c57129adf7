// Whole runs where another game, or something posing as one, holds the
// files: the event log shared by two games, a log past 4 GiB, a game
// stopped while it holds the hiscore lock.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/hiscore_file.h"
#include "tests/support/run_vuro.h"
#include "tests/support/script_snippets.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vurotest::ReadFile;
using vurotest::RunOptions;
using vurotest::RunResult;

// The lock another game holds while it saves vuro.his; kept from the runs
// this test starts.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& file) : fd_(open(file.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(flock(fd_, LOCK_EX), 0);
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Waits for what a running game shows, looking again every few
// milliseconds; false when it has not come within a minute.
bool WaitFor(const std::function<bool()>& shown) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!shown()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Whether the game has ended, without collecting it (FinishVuro does).
bool Ended(const vurotest::RunningVuro& game) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(game.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines = vurotest::Lines(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Two games with -l in one folder, one of them writing its last lines
// after the other has added its own: both runs' lines stay, whole.
TEST(SharedFiles, TwoGamesLogIntoOneFileAndLoseNoLine) {
  RunOptions solo;
  solo.args = {"-l"};
  solo.script = vurotest::kPassKeyPromptThenQuit;
  solo.dir = vurotest::GameDirectory("log-solo");
  vurotest::WriteFile(solo.dir / "vuro.his", hiscorefile::HiscoreFile(hiscorefile::BelowZero(), 17, 201));
  const RunResult alone = vurotest::RunVuro(solo);
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  const std::string oneRun = ReadFile(alone.dir / "vuro.log");

  const fs::path dir = vurotest::GameDirectory("log-two");
  vurotest::WriteFile(dir / "vuro.his", hiscorefile::HiscoreFile(hiscorefile::BelowZero(), 17, 201));
  HeldLock lock(dir / "vuro.his");
  // Both stop at ShutDown's save, after their earlier lines are written.
  vurotest::RunningVuro games[2];
  for (int g = 0; g < 2; ++g) {
    RunOptions options = solo;
    options.dir = dir;
    options.tag = g == 0 ? "a" : "b";
    games[g] = vurotest::StartVuro(options);
  }
  const bool bothWaiting = WaitFor([&] {
    return Count(ReadFile(dir / "vuro.log"), "[shut] animations unloaded.") == 2 || Ended(games[0]) || Ended(games[1]);
  });
  lock.Release();
  for (auto& game : games) {
    const RunResult run = vurotest::FinishVuro(game);
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
  EXPECT_TRUE(bothWaiting);
  const std::string log = ReadFile(dir / "vuro.log");
  EXPECT_EQ(SortedLines(log), SortedLines(oneRun + oneRun)) << log;
}

// The log's end is past 4 GiB (a sparse file): the header goes after it,
// not over what lies at the 32-bit position.
TEST(SharedFiles, LogPastFourGibGrowsAtItsEnd) {
  const fs::path dir = vurotest::GameDirectory("log-huge");
  constexpr uint64_t kEnd = (uint64_t{1} << 32) + 6;
  {
    std::ofstream log(dir / "vuro.log", std::ios::binary);
    log.seekp(static_cast<std::streamoff>(kEnd - 6));
    log << "last\r\n";
  }
  RunOptions options;
  options.args = {"-l"};
  options.script = vurotest::kPassKeyPromptThenQuit;
  options.dir = dir;
  const RunResult run = vurotest::RunVuro(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::ifstream log(dir / "vuro.log", std::ios::binary);
  std::string before(6, '\0'), after(24, '\0');
  log.seekg(static_cast<std::streamoff>(kEnd - 6));
  log.read(before.data(), 6);
  log.read(after.data(), 24);
  const uintmax_t size = fs::file_size(dir / "vuro.log");
  fs::remove(dir / "vuro.log");
  EXPECT_EQ(before, "last\r\n");
  EXPECT_EQ(after, "------>> log started on ");
  EXPECT_GT(size, kEnd + 100);
}

// A game stopped while it holds the hiscore lock (the test holds it): the
// next game waits at its signature's save, says so, and a SIGTERM ends it
// within seconds, its entry kept beside the file for the next start.
TEST(SharedFiles, SignalEndsTheWaitForAStoppedGamesLock) {
  const fs::path dir = vurotest::GameDirectory("stopped-holder");
  const std::string table = hiscorefile::HiscoreFile(hiscorefile::BelowZero(), 17, 201);
  vurotest::WriteFile(dir / "vuro.his", table);
  HeldLock lock(dir / "vuro.his");
  RunOptions options;
  options.dir = dir;
  options.script = vurotest::kStartGame + vurotest::kTapEsc + "type ZED\nkey enter\nwait 1000\n" + vurotest::kTapEsc +
                   vurotest::kMenuQuit;
  vurotest::RunningVuro game = vurotest::StartVuro(options);
  const bool waiting = WaitFor(
      [&] { return ReadFile(game.errPath).find("waiting for another game") != std::string::npos || Ended(game); });
  EXPECT_TRUE(waiting && !Ended(game)) << ReadFile(game.errPath);
  kill(game.pid, SIGTERM);
  const auto signalled = std::chrono::steady_clock::now();
  const bool ended = WaitFor([&] { return Ended(game) || std::chrono::steady_clock::now() - signalled > 10s; }) &&
                     Ended(game);
  if (!ended) kill(game.pid, SIGKILL);
  const RunResult run = vurotest::FinishVuro(game);
  ASSERT_TRUE(ended) << "still running 10 s after SIGTERM";
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "vuro.his"), table);
  EXPECT_EQ(ReadFile(dir / "vuro.his.unsaved"), "0 ZED\r\n");
  EXPECT_NE(run.out.find("vuro.his busy, kept in vuro.his.unsaved\r\n"), std::string::npos) << run.out;

  // The holder has gone: the next start puts the entry in.
  lock.Release();
  RunOptions next;
  next.dir = dir;
  next.tag = "next";
  next.script = vurotest::kPassKeyPromptThenQuit;
  const RunResult later = vurotest::RunVuro(next);
  EXPECT_EQ(later.exitCode, 0) << later.err;
  const std::string file = ReadFile(dir / "vuro.his");
  ASSERT_EQ(file.size(), 207u);
  EXPECT_EQ(hiscorefile::ReadEntry(file, 1).name, "ZED");
  EXPECT_EQ(hiscorefile::ReadEntry(file, 1).score, 0);
  EXPECT_EQ(hiscorefile::ReadEntry(file, 2).name, hiscorefile::BelowZero()[0].name);
  EXPECT_FALSE(fs::exists(dir / "vuro.his.unsaved"));
}

// Players link vuro.his into a synced folder: a whole game with a
// signature ends, the file behind the link holds the entry, and the link
// is still a link.
TEST(SharedFiles, SignedGameThroughASymbolicLink) {
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "absolute link" : "relative link");
    const fs::path dir = vurotest::GameDirectory(absolute ? "link-absolute" : "link-relative");
    fs::create_directory(dir / "synced");
    vurotest::WriteFile(dir / "synced" / "vuro.his", hiscorefile::HiscoreFile(hiscorefile::BelowZero(), 17, 201));
    fs::create_symlink(absolute ? dir / "synced" / "vuro.his" : fs::path("synced/vuro.his"), dir / "vuro.his");
    RunOptions options;
    options.dir = dir;
    options.script = vurotest::kStartGame + vurotest::kTapEsc + "type LNK\nkey enter\nwait 1000\n" + vurotest::kTapEsc +
                     vurotest::kMenuQuit;
    vurotest::RunningVuro game = vurotest::StartVuro(options);
    const bool ended = WaitFor([&] { return Ended(game); });
    if (!ended) kill(game.pid, SIGKILL);
    const RunResult run = vurotest::FinishVuro(game);
    ASSERT_TRUE(ended) << "still running after a minute";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir / "vuro.his"));
    const std::string file = ReadFile(dir / "synced" / "vuro.his");
    ASSERT_EQ(file.size(), 207u);
    EXPECT_EQ(hiscorefile::ReadEntry(file, 1).name, "LNK");
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

}  // namespace
