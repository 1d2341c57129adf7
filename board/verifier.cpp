/*
 * Checks a replay by running the game on it in a scratch folder and comparing the hiscore table
 * before and after. Verify does one run from start to end: it prepares the folder, forks a child
 * with resource limits, waits for it up to a deadline and turns its exit into an outcome.
 * VerifierPool runs Verify on a fixed number of threads fed from a bounded queue. Callers get a
 * future from Submit, and Shutdown answers the jobs still waiting as refused. The queue, the idle
 * count and the stop flag are shared under one mutex, which is not held while a game runs.
 */
#include "board/verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace board {

namespace fs = std::filesystem;

namespace {

// CheckDataDir looks for these files and Verify copies each of them into the scratch folder, so a
// file added here is both required and supplied.
constexpr std::array<const char*, 10> kDataFiles = {"gun2.pcx",     "tausta.pcx", "torus1.mif", "torus2.mif",
                                                    "ao!.mif",      "lamp.mif",   "question.mif", "face.mif",
                                                    "orbit.mif",    "duck.mif"};

bool WriteWhole(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Reads at most `limit` bytes, however large the game made the file. A missing file gives an empty
// string, because `gcount` is then 0.
std::string ReadSome(const fs::path& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(limit, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// The first line the game wrote on standard error, printable and short.
std::string FirstLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\n' || line.size() >= 200) break;
    if (c >= 0x20 && c < 0x7F) line += c;  // plain ASCII: it goes into JSON
  }
  return line;
}

// The empty table the game builds when there is no hiscore file.
std::vector<TableEntry> DefaultTable() { return std::vector<TableEntry>(10, TableEntry{"", 0}); }

// Deletes the folder on every return from Verify. The error code overload keeps a failed removal
// from throwing out of the destructor. The forked child leaves through `_exit` or exec, so it
// never runs this.
struct ScratchFolder {
  fs::path path;
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

void SetLimit(int resource, rlim_t value) {
  // Soft and hard limit are equal, so the game cannot raise its own limit again without
  // privileges.
  const rlimit limit{value, value};
  setrlimit(resource, &limit);
}

}  // namespace

bool CheckDataDir(const fs::path& dir, std::string& missing) {
  for (const char* name : kDataFiles)
    if (!fs::is_regular_file(dir / name)) {
      // Names the first absent file only; `missing` stays untouched when all are there.
      missing = (dir / name).string();
      return false;
    }
  return true;
}

Verification Verify(const VerifyConfig& config, const Replay& replay) {
  // Both the reported time and the deadline count from here, so preparing the folder uses up part
  // of `wallSeconds`.
  const auto start = std::chrono::steady_clock::now();
  Verification result;
  auto finish = [&](Verification::Outcome outcome, std::string reason) {
    result.outcome = outcome;
    result.reason = std::move(reason);
    result.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start).count();
    return result;
  };

  ScratchFolder scratch;
  std::string pattern = (config.workDir / "verify-XXXXXX").string();
  // `mkdtemp` replaces the X characters in place, so `pattern` holds the real path afterwards.
  // `scratch.path` is set only on success, which leaves nothing to delete after a failure.
  if (mkdtemp(pattern.data()) == nullptr) return finish(Verification::Outcome::kServerFault, "no scratch folder");
  scratch.path = pattern;
  std::error_code error;
  for (const char* name : kDataFiles) {
    if (!fs::copy_file(config.dataDir / name, scratch.path / name, error))
      return finish(Verification::Outcome::kServerFault, std::string("cannot copy ") + name);
  }
  if (replay.startingTable && !WriteWhole(scratch.path / "vuro.his", *replay.startingTable))
    return finish(Verification::Outcome::kServerFault, "cannot write the starting table");
  if (!WriteWhole(scratch.path / "replay.txt", replay.input))
    return finish(Verification::Outcome::kServerFault, "cannot write the replay");

  // Everything the child needs is built before the fork: after it, only
  // calls that are safe in a child of a threaded process.
  const std::string folder = scratch.path.string();
  const std::string program = config.vuro.string();
  std::vector<std::string> environment = {
      "VURO_VIDEO=headless", "VURO_INPUT=replay.txt", "HOME=" + folder,
      "XDG_CONFIG_HOME=" + folder + "/.config", "XDG_DATA_HOME=" + folder + "/.local", "PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  // Holds pointers into the strings of `environment`, so that vector must be complete by now: a
  // later push_back could move the strings and leave the pointers dangling.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string argv0 = program;
  char* argv[] = {argv0.data(), nullptr};
  const std::string errPath = folder + "/stderr.txt";
  const VerifyLimits limits = config.limits;

  const pid_t pid = fork();
  if (pid < 0) return finish(Verification::Outcome::kServerFault, "cannot start the game");
  if (pid == 0) {
    // Gives the game a process group of its own, so that killing the group also reaches processes
    // it starts there.
    setpgid(0, 0);
    if (chdir(folder.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null < 0 || err < 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    // Closes every descriptor from 3 up, the server's sockets as well as `null` and `err`; the
    // copies made on 0, 1 and 2 stay open.
    syscall(SYS_close_range, 3u, ~0u, 0u);
    // The server's blocked stop signals and ignored SIGPIPE would pass to
    // the game through exec.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // The CPU limit's soft end sends SIGXCPU, a second more kills.
    const rlimit cpu{static_cast<rlim_t>(limits.cpuSeconds), static_cast<rlim_t>(limits.cpuSeconds) + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    // A limit of 0 bytes sets none, and the child keeps what it inherited from the server.
    if (limits.memoryBytes > 0) SetLimit(RLIMIT_AS, limits.memoryBytes);
    SetLimit(RLIMIT_FSIZE, limits.fileBytes);
    SetLimit(RLIMIT_NOFILE, static_cast<rlim_t>(limits.openFiles));
    SetLimit(RLIMIT_CORE, 0);
    execve(argv[0], argv, envp.data());
    // Reached only when exec fails. Status 127 with nothing on standard error is how the parent
    // recognises that the game could not be run.
    _exit(127);
  }
  setpgid(pid, pid);  // either side may win the race; both set the same group

  bool timedOut = false;
  // The descriptor becomes readable when the child exits, which allows waiting with a timeout
  // without reaping it yet.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd waiting{pidfd, POLLIN, 0};
    const auto deadline = start + std::chrono::seconds(limits.wallSeconds);
    for (;;) {
      // Worked out anew on each pass, so a wait interrupted by a signal does not extend the
      // deadline.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timedOut = true;
        break;
      }
      const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready > 0) break;
      if (ready < 0 && errno != EINTR) break;
    }
    close(pidfd);
  }
  if (timedOut) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
  int status = 0;
  rusage usage{};
  // Reaps the child, whether it ended by itself or was killed above, and collects its processor
  // time in the same call.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // Adds user and system time in milliseconds: 1.25 s and 0.5 s give 1 * 1000 + 750000 / 1000 =
  // 1750.
  result.cpuMilliseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
  kill(-pid, SIGKILL);  // nothing of the run outlives it

  const std::string stderrText = ReadSome(errPath, 4096);
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    // Tested before the signal itself: the parent's own SIGKILL after the deadline would otherwise
    // be reported as too much processor time.
    if (timedOut) return finish(Verification::Outcome::kOverLimits, "over the limits: the replay ran too long");
    if (result.signal == SIGXCPU || result.signal == SIGKILL)
      return finish(Verification::Outcome::kOverLimits, "over the limits: too much processor time");
    if (result.signal == SIGXFSZ) return finish(Verification::Outcome::kOverLimits, "over the limits: files too large");
    return finish(Verification::Outcome::kDoesNotReplay,
                  std::string("the game stopped on signal ") + std::to_string(result.signal));
  }
  result.exitCode = WEXITSTATUS(status);
  // The game can still exit by itself between the deadline and the kill; that counts as too long
  // all the same.
  if (timedOut) return finish(Verification::Outcome::kOverLimits, "over the limits: the replay ran too long");
  if (result.exitCode == 127 && stderrText.empty())
    return finish(Verification::Outcome::kServerFault, "cannot run the game");
  // 0: the replay ended the program; 124: it stopped while the program
  // still waited for input, as a replay sent right after a signature does.
  if (result.exitCode != 0 && result.exitCode != 124) {
    const std::string line = FirstLine(stderrText);
    return finish(Verification::Outcome::kDoesNotReplay,
                  "the replay does not replay (status " + std::to_string(result.exitCode) + ")" +
                      (line.empty() ? "" : ": " + line));
  }
  const std::optional<std::vector<TableEntry>> after = ReadTable(ReadSome(scratch.path / "vuro.his", kTableBytes));
  if (!after) return finish(Verification::Outcome::kNoEntry, "the replay signs no entry");
  // The comparison needs the table the game started from. A starting table that ReadTable does not
  // accept counts as the empty one.
  std::vector<TableEntry> before = DefaultTable();
  if (replay.startingTable) {
    if (std::optional<std::vector<TableEntry>> table = ReadTable(*replay.startingTable)) before = *table;
  }
  result.entries = NewEntries(before, *after);
  if (result.entries.empty()) return finish(Verification::Outcome::kNoEntry, "the replay signs no entry");
  return finish(Verification::Outcome::kSigned, "");
}

// `idle_` starts at the full number of workers, before the first thread can lower it.
VerifierPool::VerifierPool(VerifyConfig config, int workers, size_t queueLimit)
    : config_(std::move(config)), queueLimit_(queueLimit), idle_(static_cast<size_t>(workers)) {
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
}

// A verification already running is finished first, so this can block for as long as that run
// takes.
VerifierPool::~VerifierPool() {
  Shutdown();
  for (std::thread& thread : threads_) thread.join();
}

std::optional<std::future<Verification>> VerifierPool::Submit(Replay replay) {
  std::lock_guard lock(mutex_);
  // Jobs that idle verifiers have yet to pick up are still in the queue, so those places come on
  // top of the limit. With one verifier and a limit of 8, nine jobs fit while it is idle; once it
  // takes one, eight may wait.
  if (stopping_ || queue_.size() >= queueLimit_ + idle_) return std::nullopt;
  queue_.push_back(Job{std::move(replay), {}});
  // Taken while the lock is held, before a worker can move the job out of the queue.
  std::future<Verification> future = queue_.back().promise.get_future();
  wake_.notify_one();
  return future;
}

void VerifierPool::Shutdown() {
  std::deque<Job> refused;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Empties the queue under the lock and answers the jobs outside it. A second call, such as the
    // destructor's, finds nothing left to refuse.
    refused.swap(queue_);
  }
  wake_.notify_all();
  for (Job& job : refused) {
    Verification verification;
    verification.outcome = Verification::Outcome::kRefused;
    verification.reason = "the server is shutting down";
    job.promise.set_value(std::move(verification));
  }
}

void VerifierPool::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The wait ends with an empty queue only when stopping, so this is the thread's way out.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      // Changes together with the pop under one lock, so Submit sees queue length and allowance
      // shrink by one at the same time.
      --idle_;
    }
    Verification verification = Verify(config_, job.replay);
    {
      // Idle again before the answer goes: a submission that follows it
      // finds this verifier free.
      std::lock_guard lock(mutex_);
      ++idle_;
    }
    job.promise.set_value(std::move(verification));
  }
}

}  // namespace board
