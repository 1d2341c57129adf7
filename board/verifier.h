// Runs a replay through the real game, headless, in a scratch folder inside
// the sandbox (board/sandbox.h), and reads what the run's end means: which
// hiscore entries it signed, a replay at fault, or the server's own trouble.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/replay.h"
#include "board/sandbox.h"

namespace board {

using VerifyLimits = SandboxLimits;

struct VerifyConfig {
  std::filesystem::path vuro;     // the game's binary
  std::filesystem::path dataDir;  // the installed data files
  std::filesystem::path workDir;  // scratch folders go below it
  VerifyLimits limits;
  // A signature's picture larger than this is dropped (the entry stays);
  // 0: no pictures.
  size_t pictureBytes = size_t{64} << 10;
};

// The moment an entry was signed and the screen then, as the run made it.
struct SignedShot {
  int64_t ns = 0;   // since the program's start
  std::string png;  // empty: none, or dropped (over the limit, not a PNG we serve)
};

struct Verification {
  // The first four are the replay's doing; the rest the server's, which the
  // game sends again later: kInterrupted is a run killed from outside (the
  // OOM killer, an operator), stopped, or held up by a busy host.
  enum class Outcome { kSigned, kNoEntry, kDoesNotReplay, kOverLimits, kServerFault, kRefused, kInterrupted };
  Outcome outcome = Outcome::kServerFault;
  std::vector<TableEntry> entries;               // best first, when signed
  std::vector<std::optional<SignedShot>> shots;  // for each entry; none: the run listed none
  std::string reason;                            // for the client and the log
  int exitCode = -1;
  int signal = 0;
  int64_t milliseconds = 0;     // wall time, the scratch folder included
  int64_t cpuMilliseconds = 0;  // the game's processor time
};

// One verification on the calling thread.
Verification Verify(const VerifyConfig& config, const Replay& replay);

// What the child's end means, or nothing when the run's table is to be read
// (the game's own end, status 0 or 124). `stderrText`: what the game wrote.
std::optional<Verification> Classify(const SandboxEnd& end, const VerifyLimits& limits, const std::string& stderrText);

// The HTTP status of a verification: 201 signed, 422 the replay's fault,
// 503 the server's, with Retry-After: kRetryAfterSeconds.
int StatusOf(const Verification& verification);
inline constexpr int kRetryAfterSeconds = 5;

// Before the server starts: absolute, usable --vuro, --data and --work, a
// sandbox this host can make; removes the scratch folders a killed server
// left. Nothing, or why not with the exit status to end with.
struct StartRefusal {
  int exitCode = 69;
  std::string message;
};
std::optional<StartRefusal> PrepareVerifier(const VerifyConfig& config);

// The data files the game needs; false with the missing one named.
bool CheckDataDir(const std::filesystem::path& dir, std::string& missing);

// A fixed number of verifiers and a bounded queue in front of them.
class VerifierPool {
 public:
  VerifierPool(VerifyConfig config, int workers, size_t queueLimit);
  ~VerifierPool();
  VerifierPool(const VerifierPool&) = delete;
  VerifierPool& operator=(const VerifierPool&) = delete;

  // Nothing when every verifier is busy and `queueLimit` submissions wait
  // already, or when the pool is shutting down.
  std::optional<std::future<Verification>> Submit(Replay replay);
  // Refuses what waits in the queue, lets the running ones finish.
  void Shutdown();

 private:
  struct Job {
    Replay replay;
    std::promise<Verification> promise;
  };
  void Work();

  VerifyConfig config_;
  size_t queueLimit_;
  size_t idle_;  // workers not running a verification
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace board
