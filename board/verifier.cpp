#include "board/verifier.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "board/core/data_files.h"
#include "board/picture.h"

namespace board {

namespace fs = std::filesystem;

namespace {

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

// The first line the game wrote on standard error that says something,
// printable and short: blank lines before it would leave the reason
// without the game's words.
std::string FirstLine(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string line;
    for (size_t i = at; i < end && line.size() < 200; ++i)
      if (text[i] >= 0x20 && text[i] < 0x7F) line += text[i];  // plain ASCII: it goes into JSON
    if (line.find_first_not_of(' ') != std::string::npos) return line;
    at = end + 1;
  }
  return "";
}

// The empty table the game builds when there is no hiscore file.
std::vector<TableEntry> DefaultTable() { return std::vector<TableEntry>(10, TableEntry{"", 0}); }

// vuro-board-verify-XXXXXX below --work, held by a shared lock while in use: the
// next start removes those no one holds.
struct ScratchFolder {
  fs::path path;
  int lock = -1;
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
    if (lock >= 0) close(lock);
  }
};

bool IsScratchName(const std::string& name) {
  return name.size() == std::string(kScratchPrefix).size() + 6 && name.rfind(kScratchPrefix, 0) == 0;
}

// Signals the game raises on itself when the replay drives it into a fault.
bool OwnFault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE || signal == SIGABRT ||
         signal == SIGTRAP || signal == SIGSYS;
}

// Each entry's moment and picture, from what the run listed; a picture
// that is missing, over the limit or not a PNG the pages serve is left
// out, and the entry keeps its moment.
std::vector<std::optional<SignedShot>> ReadShots(const fs::path& folder, const std::vector<TableEntry>& entries,
                                                 size_t pictureBytes) {
  const std::string name = kShotsName;
  const std::vector<ShotLine> lines = ParseShotList(ReadRunFile(folder, name + ".txt", kMaxShotList).value_or(""));
  std::vector<std::optional<SignedShot>> shots;
  for (const std::optional<ShotLine>& line : MatchShots(entries, lines)) {
    if (!line) {
      shots.emplace_back();
      continue;
    }
    SignedShot shot;
    shot.ns = line->ns;
    std::string reason;
    if (pictureBytes > 0)
      if (std::optional<std::string> png = ReadRunFile(folder, name + "-" + std::to_string(line->number) + ".png",
                                                       pictureBytes);
          png && CheckPicture(*png, reason))
        shot.png = std::move(*png);
    shots.push_back(std::move(shot));
  }
  return shots;
}

}  // namespace

bool CheckDataDir(const fs::path& dir, std::string& missing) {
  for (const std::string& name : DataFiles())
    if (!fs::is_regular_file(dir / name)) {
      missing = (dir / name).string();
      return false;
    }
  return true;
}

std::optional<Verification> Classify(const SandboxEnd& end, const VerifyLimits& limits, const std::string& stderrText) {
  Verification result;
  result.exitCode = end.exitCode;
  result.signal = end.signal;
  result.cpuMilliseconds = end.cpuMilliseconds;
  auto verdict = [&](Verification::Outcome outcome, std::string reason) {
    result.outcome = outcome;
    result.reason = std::move(reason);
    return result;
  };
  if (!end.fault.empty())
    return verdict(Verification::Outcome::kServerFault, "the server could not verify the replay: " + end.fault);
  if (end.timedOut) {
    // The headless game runs on a virtual clock and never waits: out of
    // real time while busy, the replay is too long; out of it while idle,
    // the run was stopped or the host overloaded.
    if (end.cpuMilliseconds * 2 >= int64_t{limits.wallSeconds} * 1000)
      return verdict(Verification::Outcome::kOverLimits, "over the limits: the replay ran too long");
    return verdict(Verification::Outcome::kInterrupted,
                   "the verification was held up (the server is too busy); try again later");
  }
  if (end.signal != 0) {
    const std::string number = std::to_string(end.signal);
    if (end.signal == SIGXCPU || (end.signal == SIGKILL && end.cpuMilliseconds >= int64_t{limits.cpuSeconds} * 1000))
      return verdict(Verification::Outcome::kOverLimits, "over the limits: too much processor time");
    if (end.signal == SIGXFSZ) return verdict(Verification::Outcome::kOverLimits, "over the limits: files too large");
    if (OwnFault(end.signal))
      return verdict(Verification::Outcome::kDoesNotReplay, "the game stopped on signal " + number);
    return verdict(Verification::Outcome::kInterrupted,
                   "the verification was killed on the server (signal " + number + "); try again later");
  }
  // 0: the replay ended the program; 124: it stopped while the program
  // still waited for input, as a replay sent right after a signature does.
  if (end.exitCode == 0 || end.exitCode == 124) return std::nullopt;
  const std::string line = FirstLine(stderrText);
  return verdict(Verification::Outcome::kDoesNotReplay, "the replay does not replay (status " +
                                                            std::to_string(end.exitCode) + ")" +
                                                            (line.empty() ? "" : ": " + line));
}

int StatusOf(const Verification& verification) {
  switch (verification.outcome) {
    case Verification::Outcome::kSigned: return 201;
    case Verification::Outcome::kNoEntry:
    case Verification::Outcome::kDoesNotReplay:
    case Verification::Outcome::kOverLimits: return 422;
    case Verification::Outcome::kServerFault:
    case Verification::Outcome::kRefused:
    case Verification::Outcome::kInterrupted: break;
  }
  return 503;
}

Verification Verify(const VerifyConfig& config, const Replay& replay) {
  const auto start = std::chrono::steady_clock::now();
  Verification result;
  auto finish = [&](Verification::Outcome outcome, std::string reason) {
    result.outcome = outcome;
    result.reason = std::move(reason);
    result.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return result;
  };
  auto fault = [&](const std::string& reason) {
    return finish(Verification::Outcome::kServerFault, "the server could not verify the replay: " + reason);
  };

  ScratchFolder scratch;
  // Where locks are not to be had (some network file systems) the folder
  // goes unheld: only another server starting on the same --work then
  // takes it for a killed server's.
  const HeldFolder held = MakeHeldFolder(config.workDir);
  if (held.path.empty()) return fault("no scratch folder");
  scratch.path = held.path;
  scratch.lock = held.lock;
  // run/: the game's folder; root/: where the sandbox's root is mounted.
  const fs::path folder = scratch.path / "run";
  std::error_code error;
  if (!fs::create_directory(folder, error) || !fs::create_directory(scratch.path / "root", error))
    return fault("no scratch folder");
  if (replay.startingTable && !WriteWhole(folder / kHiscoreFileName, *replay.startingTable))
    return fault("cannot write the starting table");
  if (!WriteWhole(folder / "replay.txt", replay.input)) return fault("cannot write the replay");

  SandboxRun run;
  run.program = config.vuro;
  run.folder = folder;
  // The data files as they are, read-only: nothing to copy.
  for (const std::string& name : DataFiles()) run.readOnlyFiles.push_back(config.dataDir / name);
  run.root = scratch.path / "root";
  run.errPath = scratch.path / "stderr.txt";  // outside the game's reach
  run.limits = config.limits;
  const std::string inside = kSandboxFolder;
  run.environment = {"VURO_VIDEO=headless",
                     "VURO_INPUT=replay.txt",
                     std::string("VURO_SIGNATURE_SHOTS=") + kShotsName,
                     "HOME=" + inside,
                     "XDG_CONFIG_HOME=" + inside + "/.config",
                     "XDG_DATA_HOME=" + inside + "/.local",
                     "PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    std::string setting = value ? value : "";
    // The leak check at exit traces the game from a process of its own,
    // which the sandbox does not allow; leaks are the game's tests' to find.
    if (std::string(name) == "ASAN_OPTIONS") setting += std::string(setting.empty() ? "" : ":") + "detect_leaks=0";
    if (!setting.empty()) run.environment.push_back(std::string(name) + "=" + setting);
  }

  const SandboxEnd end = RunSandboxed(run);
  const std::string stderrText = ReadSome(run.errPath, 4096);
  if (std::optional<Verification> verdict = Classify(end, config.limits, stderrText)) {
    result = std::move(*verdict);
    return finish(result.outcome, result.reason);
  }
  result.exitCode = end.exitCode;
  result.cpuMilliseconds = end.cpuMilliseconds;
  // The run's files are the replay's: never read through a link it made.
  const std::optional<std::vector<TableEntry>> after = ReadTable(
      ReadRunFile(folder, "vuro.his", size_t{64} << 10).value_or(""));
  if (!after) return finish(Verification::Outcome::kNoEntry, "the replay signs no entry");
  std::vector<TableEntry> before = DefaultTable();
  if (replay.startingTable) {
    if (std::optional<std::vector<TableEntry>> table = ReadTable(*replay.startingTable)) before = *table;
  }
  result.entries = NewEntries(before, *after);
  if (result.entries.empty()) return finish(Verification::Outcome::kNoEntry, "the replay signs no entry");
  result.shots = ReadShots(folder, result.entries, config.pictureBytes);
  return finish(Verification::Outcome::kSigned, "");
}

std::optional<StartRefusal> PrepareVerifier(const VerifyConfig& config) {
  auto refuse = [](int code, std::string message) { return StartRefusal{code, std::move(message)}; };
  struct Place {
    const char* option;
    const fs::path* path;
    bool directory;
  };
  for (const Place& place : {Place{"--vuro", &config.vuro, false}, Place{"--data", &config.dataDir, true},
                             Place{"--work", &config.workDir, true}}) {
    const std::string shown = place.path->string();
    if (!place.path->is_absolute())
      return refuse(64, std::string(place.option) + " " + shown + ": not an absolute path");
    std::error_code error;
    const fs::file_status status = fs::status(*place.path, error);
    if (error || !fs::exists(status))
      return refuse(66, std::string(place.option) + " " + shown + ": no such " + (place.directory ? "folder" : "file"));
    if (place.directory ? !fs::is_directory(status) : !fs::is_regular_file(status))
      return refuse(66, std::string(place.option) + " " + shown + ": not a " + (place.directory ? "folder" : "file"));
  }
  if (access(config.vuro.c_str(), X_OK) != 0) return refuse(66, "--vuro " + config.vuro.string() + ": cannot run it");
  std::string missing;
  if (!CheckDataDir(config.dataDir, missing)) return refuse(66, "--data: missing data file " + missing);
  if (access(config.workDir.c_str(), W_OK | X_OK) != 0)
    return refuse(73, "--work " + config.workDir.string() + ": cannot make folders there");

  // A killed server's scratch folders: nobody holds their lock (a running
  // server's own hold theirs).
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(config.workDir, error)) {
    const std::string name = entry.path().filename().string();
    std::error_code ignored;
    if (!IsScratchName(name) || !entry.is_directory(ignored) || entry.is_symlink(ignored)) continue;
    const int fd = open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) fs::remove_all(entry.path(), ignored);
    close(fd);
  }

  if (std::optional<std::string> lacking = ProbeSandbox(config.vuro, config.workDir))
    return refuse(69, "the verifier's sandbox cannot be made on this host (" + *lacking +
                          "); without it the limits would not hold");
  return std::nullopt;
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
