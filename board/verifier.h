// Runs a replay through the real game, headless, in a scratch folder and
// under limits, and tells which hiscore entries the run signed.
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

namespace board {

struct VerifyLimits {
  int cpuSeconds = 10;
  int wallSeconds = 30;
  uint64_t memoryBytes = uint64_t{512} << 20;  // address space; not applied under ASan
  uint64_t fileBytes = uint64_t{4} << 20;
  int openFiles = 64;
};

struct VerifyConfig {
  std::filesystem::path vuro;     // the game's binary
  std::filesystem::path dataDir;  // the installed data files
  std::filesystem::path workDir;  // scratch folders go below it
  VerifyLimits limits;
};

struct Verification {
  enum class Outcome { kSigned, kNoEntry, kDoesNotReplay, kOverLimits, kServerFault, kRefused };
  Outcome outcome = Outcome::kServerFault;
  std::vector<TableEntry> entries;  // best first, when signed
  std::string reason;               // for the client and the log
  int exitCode = -1;
  int signal = 0;
  int64_t milliseconds = 0;     // wall time, the scratch folder included
  int64_t cpuMilliseconds = 0;  // the game's processor time
};

// One verification on the calling thread.
Verification Verify(const VerifyConfig& config, const Replay& replay);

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
