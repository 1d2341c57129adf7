// The verifier's sandbox and the reading of its child's end: a run killed
// or stopped from outside is the server's trouble (503, sent again), never
// the replay's (422, filed away by the game for good); what the child can
// reach; and what the server refuses to start without.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "board/verifier.h"
#include "tests/board/board_support.h"
#include "tests/support/run_vuro.h"

namespace {

namespace fs = std::filesystem;
using board::SandboxEnd;
using board::Verification;
using boardtest::Board;
using boardtest::BoardArgs;
using boardtest::Post;

const char* const kClock = "1998-03-05 12:00:00";

std::string Database(const std::string& name) { return (boardtest::ScratchDirectory(name) / "board.sqlite").string(); }

bool HasRetryAfter(const boardtest::Reply& reply) {
  std::string headers = reply.headers;
  for (char& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return headers.find("\nretry-after: ") != std::string::npos;
}

// The server's child once it runs the game (it then bears the game's
// name); -1 when none comes within a minute.
pid_t GameOf(pid_t server) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(entry.path() / "stat");
      std::string stat((std::istreambuf_iterator<char>(in)), {});
      const size_t open = stat.find(" ("), close = stat.rfind(") ");
      if (open == std::string::npos || close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == server && stat.substr(open + 2, close - open - 2) == "vuro") return std::stoi(stat);
    }
    std::this_thread::yield();
  }
  return -1;
}

TEST(BoardSandbox, TellsTheReplaysFaultFromTheServers) {
  board::VerifyLimits limits;
  limits.cpuSeconds = 10;
  limits.wallSeconds = 30;
  struct Case {
    const char* what;
    SandboxEnd end;
    std::optional<Verification::Outcome> outcome;  // nothing: the table is read
    int status;
    const char* reason;
  };
  auto exited = [](int code) {
    SandboxEnd end;
    end.exited = true;
    end.exitCode = code;
    return end;
  };
  auto signaled = [](int signal, int64_t cpu) {
    SandboxEnd end;
    end.signal = signal;
    end.cpuMilliseconds = cpu;
    return end;
  };
  auto timedOut = [](int64_t cpu) {
    SandboxEnd end;
    end.signal = SIGKILL;
    end.timedOut = true;
    end.cpuMilliseconds = cpu;
    return end;
  };
  SandboxEnd broken;
  broken.fault = "close_range: Function not implemented";
  using O = Verification::Outcome;
  const Case cases[] = {
      {"the replay quit the game", exited(0), std::nullopt, 0, ""},
      {"the replay ended at a prompt", exited(124), std::nullopt, 0, ""},
      {"the game refused the replay", exited(2), O::kDoesNotReplay, 422, "line 3: no such key"},
      {"SIGXCPU at the soft CPU limit", signaled(SIGXCPU, 10000), O::kOverLimits, 422, "processor time"},
      {"SIGKILL at the hard CPU limit", signaled(SIGKILL, 11000), O::kOverLimits, 422, "processor time"},
      {"SIGKILL from outside (OOM killer)", signaled(SIGKILL, 300), O::kInterrupted, 503, "try again"},
      {"SIGTERM from outside", signaled(SIGTERM, 300), O::kInterrupted, 503, "try again"},
      {"files too large", signaled(SIGXFSZ, 300), O::kOverLimits, 422, "files too large"},
      {"the game crashed on it", signaled(SIGSEGV, 300), O::kDoesNotReplay, 422, "signal 11"},
      {"stopped till the wall clock ran out", timedOut(40), O::kInterrupted, 503, "try again"},
      {"busy all along the wall clock", timedOut(29000), O::kOverLimits, 422, "ran too long"},
      {"the sandbox could not be made", broken, O::kServerFault, 503, "close_range"},
  };
  for (const Case& c : cases) {
    const std::optional<Verification> verdict = board::Classify(c.end, limits, "line 3: no such key\nmore");
    ASSERT_EQ(verdict.has_value(), c.outcome.has_value()) << c.what;
    if (!verdict) continue;
    EXPECT_EQ(verdict->outcome, *c.outcome) << c.what;
    EXPECT_EQ(board::StatusOf(*verdict), c.status) << c.what;
    EXPECT_NE(verdict->reason.find(c.reason), std::string::npos) << c.what << ": " << verdict->reason;
  }
  Verification refused;
  refused.outcome = O::kRefused;
  EXPECT_EQ(board::StatusOf(refused), 503);
}

// The reason of a refused replay ends with the first line the game wrote
// that says something, so that the player sees which line of it failed.
TEST(BoardSandbox, ARefusalQuotesTheGamesFirstWords) {
  SandboxEnd end;
  end.exited = true;
  end.exitCode = 64;
  const std::string refused = "the replay does not replay (status 64)";
  const std::string said = "vuro: VURO_INPUT: line 3: no such key";
  const struct {
    const char* what;
    std::string stderrText;
    std::string reason;
  } cases[] = {
      {"one line and more", said + "\nmore\n", refused + ": " + said},
      {"blank lines before it", "\n\r\n  \n" + said + "\n", refused + ": " + said},
      {"no line break at the end", said, refused + ": " + said},
      {"not plain ASCII", "vuro:\tcaf\xc3\xa9\x1b\n", refused + ": vuro:caf"},
      {"a long line cut short", std::string(300, 'x') + "\n", refused + ": " + std::string(200, 'x')},
      {"nothing", "", refused},
      {"nothing but blank lines", "\n \r\n\t\n", refused},
  };
  for (const auto& c : cases) {
    const std::optional<Verification> verdict = board::Classify(end, board::VerifyLimits{}, c.stderrText);
    ASSERT_TRUE(verdict.has_value()) << c.what;
    EXPECT_EQ(verdict->reason, c.reason) << c.what;
  }
}

// A start of another vuro-board on this machine (an older build holds no
// lock on its scratch folders, a newer one clears every unheld one) or a
// cleaner of the shared temporary folder takes a running verification's
// folder away: a test's board keeps its own below the test's folder.
TEST(BoardSandbox, ATestBoardsVerificationOutlivesAClearedTemporaryFolder) {
  const boardtest::SignedReplay signed_ = boardtest::MakeSignedReplay(kClock, "abc");
  ASSERT_GT(signed_.score, 0);
  const fs::path shared = boardtest::ScratchDirectory("shared-tmp");
  const std::vector<std::string> args = BoardArgs(Database("shared-tmp"), {"--rate-exempt-loopback", "--verifiers", "1",
                                                                           "--cpu-seconds", "60"});
  // This board's temporary folder is one the test may clear.
  const char* given = std::getenv("TMPDIR");
  const std::optional<std::string> before = given ? std::optional<std::string>(given) : std::nullopt;
  setenv("TMPDIR", shared.c_str(), 1);
  Board server(args);
  if (before) setenv("TMPDIR", before->c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_GT(server.port(), 0) << server.Log();
  // Five minutes of the game's time after the signature: a second or two of
  // processor time, for the folder to go while the game runs.
  auto sent = std::async(std::launch::async, [&] {
    return Post(server.port(), "/api/entries", signed_.text + "wait 300000\nkey space\n");
  });
  ASSERT_GT(GameOf(server.pid()), 0);
  for (const fs::directory_entry& entry : fs::directory_iterator(shared)) fs::remove_all(entry.path());
  const boardtest::Reply reply = sent.get();
  EXPECT_EQ(reply.status, 201) << reply.body << server.Log();
}

TEST(BoardSandbox, AVerificationKilledOrStoppedFromOutsideIsSentAgainNotRefused) {
  // Signed, then a key an hour later in the game's own time: seconds of
  // processor time, long enough to be caught running, within the limits.
  const boardtest::SignedReplay signed_ = boardtest::MakeSignedReplay(kClock, "abc");
  ASSERT_GT(signed_.score, 0);
  const std::string replay = signed_.text + "wait 3600000\nkey space\n";
  {
    Board server(BoardArgs(Database("killed"), {"--rate-exempt-loopback", "--verifiers", "1", "--cpu-seconds", "60"}));
    ASSERT_GT(server.port(), 0) << server.Log();
    auto sent = std::async(std::launch::async, [&] { return Post(server.port(), "/api/entries", replay); });
    const pid_t game = GameOf(server.pid());
    ASSERT_GT(game, 0);
    ASSERT_EQ(kill(game, SIGKILL), 0);
    const boardtest::Reply killed = sent.get();
    EXPECT_EQ(killed.status, 503) << killed.body;
    EXPECT_TRUE(HasRetryAfter(killed)) << killed.headers;
    EXPECT_NE(killed.body.find("signal 9"), std::string::npos) << killed.body;
    // Sent again, as the game does with a 503: verified and stored.
    const boardtest::Reply again = Post(server.port(), "/api/entries", replay);
    EXPECT_EQ(again.status, 201) << again.body << server.Log();
  }
  {
    // Stopped: the wall clock runs out while the game takes no processor time.
    Board server(BoardArgs(Database("stopped"), {"--rate-exempt-loopback", "--verifiers", "1", "--cpu-seconds", "60",
                                                 "--wall-seconds", "2"}));
    ASSERT_GT(server.port(), 0) << server.Log();
    auto sent = std::async(std::launch::async, [&] { return Post(server.port(), "/api/entries", replay); });
    const pid_t game = GameOf(server.pid());
    ASSERT_GT(game, 0);
    ASSERT_EQ(kill(game, SIGSTOP), 0);
    const boardtest::Reply stopped = sent.get();
    EXPECT_EQ(stopped.status, 503) << stopped.body;
    EXPECT_TRUE(HasRetryAfter(stopped)) << stopped.headers;
  }
}

TEST(BoardSandbox, AReplayOverTheProcessorLimitIsRefused) {
  const boardtest::SignedReplay signed_ = boardtest::MakeSignedReplay(kClock, "abc");
  Board server(BoardArgs(Database("cpu"), {"--rate-exempt-loopback", "--cpu-seconds", "1"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  // Two days of the game's time: far more than a second of processor time.
  const boardtest::Reply reply = Post(server.port(), "/api/entries", signed_.text + "wait 172800000\nkey space\n");
  EXPECT_EQ(reply.status, 422) << reply.body;
  EXPECT_NE(reply.body.find("too much processor time"), std::string::npos) << reply.body;
}

TEST(BoardSandbox, TheChildReachesNoNetworkNoProcessAndNoFileOfTheHost) {
  // The probe stands in for the game and tells what it could do.
  const fs::path work = boardtest::ScratchDirectory("probe-work");
  const std::string database = Database("probe");
  Board server(BoardArgs(database, {"--rate-exempt-loopback", "--vuro", VURO_SANDBOX_PROBE, "--work", work.string()}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const std::string replay = std::string("# vuro replay 1\n# clock ") + kClock + "\n# see " + database +
                             "\n# see /etc/passwd\n# see " + VURO_DATA_DIR + "/duck.mif\nkey esc\n";
  const boardtest::Reply reply = Post(server.port(), "/api/entries", replay);
  ASSERT_EQ(reply.status, 422) << reply.body;
  const size_t at = reply.body.find("probe ");
  ASSERT_NE(at, std::string::npos) << reply.body;
  std::map<std::string, std::vector<std::string>> seen;
  std::istringstream words(reply.body.substr(at + 6, reply.body.find('"', at) - at - 6));
  for (std::string word; words >> word;) {
    const size_t equals = word.find('=');
    seen[word.substr(0, equals)].push_back(word.substr(equals + 1));
  }
  using Values = std::vector<std::string>;
  EXPECT_EQ(seen["inet"], Values{"EPERM"});
  EXPECT_EQ(seen["unix"], Values{"EPERM"});
  EXPECT_EQ(seen["fork"], Values{"EPERM"});
  EXPECT_EQ(seen["thread"], Values{"ok"});  // threads are not processes
  EXPECT_EQ(seen["exec"], Values{"EPERM"});
  EXPECT_EQ(seen["kill"], Values{"EPERM"});  // the server, of the same user
  EXPECT_EQ(seen["write"], Values{"EROFS"});
  EXPECT_EQ(seen["maps"], Values{"ok"});                // the sanitizers read it
  EXPECT_EQ(seen["caps"], Values{"0000000000000000"});  // root's too, in its namespace
  EXPECT_EQ(seen["proc"], Values{"self"});
  EXPECT_EQ(seen["net"], Values{"lo"});
  // The database, the host's files, and the data files (but for the copies
  // in its folder) are out of its sight.
  EXPECT_EQ(seen["see"], (Values{"ENOENT", "ENOENT", "ENOENT"}));
  ASSERT_EQ(seen["root"].size(), 1u);
  std::set<std::string> top;
  std::istringstream names(seen["root"][0]);
  for (std::string name; std::getline(names, name, ',');) top.insert(name);
  const std::string programTop = fs::path(VURO_SANDBOX_PROBE).begin()->string() == "/"
                                     ? std::next(fs::path(VURO_SANDBOX_PROBE).begin())->string()
                                     : "";
  std::set<std::string> allowed = {"usr", "lib", "lib64", "lib32", "libx32", "proc", "scratch", programTop};
  for (const std::string& name : top) EXPECT_TRUE(allowed.count(name)) << name << " is seen in " << seen["root"][0];
  EXPECT_TRUE(top.count("scratch"));
#if defined(__x86_64__)
  // A system call of the 32-bit table goes around no rule: it ends the run.
  const boardtest::Reply legacy = Post(server.port(), "/api/entries",
                                       std::string("# vuro replay 1\n# clock ") + kClock + "\n# int80\n");
  EXPECT_EQ(legacy.status, 422) << legacy.body;
  EXPECT_NE(legacy.body.find("signal " + std::to_string(SIGSYS)), std::string::npos) << legacy.body;
#endif
}

TEST(BoardSandbox, RefusesToStartWithoutWhatTheLimitsNeed) {
  const fs::path work = boardtest::ScratchDirectory("refusals");
  const fs::path file = work / "a-file";
  vurotest::WriteFile(file, "x");
  struct Case {
    std::vector<std::string> args;
    const char* failing;  // the probe's step made to fail, or nullptr
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"--work", "relative"}, nullptr, 64, "--work relative: not an absolute path"},
      {{"--work", (work / "missing").string()}, nullptr, 66, "--work"},
      {{"--work", file.string()}, nullptr, 66, "not a folder"},
      {{"--vuro", "vuro"}, nullptr, 64, "--vuro vuro: not an absolute path"},
      {{"--vuro", (work / "missing").string()}, nullptr, 66, "--vuro"},
      {{"--data", "data"}, nullptr, 64, "--data data: not an absolute path"},
      {{"--data", work.string()}, nullptr, 66, "missing data file"},
      {{"--port-file", (work / "missing" / "port").string()}, nullptr, 73, "--port-file"},
      {{}, "pidfd_open", 69, "pidfd_open"},
      {{}, "close_range", 69, "close_range"},
      {{}, "user namespace", 69, "user namespace"},
      {{}, "mount namespace", 69, "mount namespace"},
      {{}, "network namespace", 69, "network namespace"},
      {{}, "pivot_root", 69, "pivot_root"},
      {{}, "seccomp", 69, "seccomp"},
  };
  for (const Case& c : cases) {
    if (c.failing) setenv("VURO_BOARD_PROBE_FAIL", c.failing, 1);
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "--work") == args.end()) {
      args.push_back("--work");
      args.push_back(work.string());
    }
    Board server(BoardArgs(Database("refusal"), args));
    unsetenv("VURO_BOARD_PROBE_FAIL");
    const std::string shown = c.failing ? c.failing : c.args[0] + " " + c.args[1];
    EXPECT_EQ(server.port(), 0) << shown;
    EXPECT_EQ(server.Stop(), c.status) << shown << "\n" << server.Log();
    EXPECT_NE(server.Log().find(c.message), std::string::npos) << shown << "\n" << server.Log();
  }
}

TEST(BoardSandbox, AKilledServersScratchFoldersGoAtTheNextStart) {
  const fs::path work = boardtest::ScratchDirectory("stale-work");
  fs::create_directories(work / "vuro-board-verify-Ab12Cd" / "run");
  fs::create_directories(work / "vuro-board-verify-Ab12Cd" / "root");
  vurotest::WriteFile(work / "vuro-board-verify-Ab12Cd" / "run" / "replay.txt", "left behind");
  fs::create_directories(work / "vuro-board-verify-held00" / "run");
  vurotest::WriteFile(work / "vuro-board-verify-held00" / "run" / "replay.txt", "another server's, running");
  vurotest::WriteFile(work / "keep.txt", "not the server's");
  fs::create_directories(work / "verify-not-one-of-them");
  fs::create_directories(work / "verify-Zz99Yy");  // another program's, of a common name
  const int held = open((work / "vuro-board-verify-held00").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_SH), 0);
  Board server(BoardArgs(Database("stale"), {"--work", work.string()}));
  ASSERT_GT(server.port(), 0) << server.Log();
  std::set<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(work)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left,
            (std::set<std::string>{"keep.txt", "vuro-board-verify-held00", "verify-not-one-of-them", "verify-Zz99Yy"}));
  close(held);
}

}  // namespace
