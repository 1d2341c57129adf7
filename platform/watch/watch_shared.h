// What a watcher and the processes of its watched replay share: one block
// of memory (a memfd the engine is started with), a process-shared mutex
// and condition, the command and its answer, the checkpoints.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "platform/machine/machine.h"
#include "platform/platform.h"

namespace watch {

// A paused copy of the run every this much emulated time: a seek runs on
// from the one before it, at most this far.
constexpr int64_t kCheckpointEveryNs = int64_t{5} * 1000000000;
constexpr int kMaxCheckpoints = 720;  // an hour of replay
constexpr int kRunner = -1;           // a command for the running copy
constexpr size_t kFolderBytes = 512;
// The console text of a run, in its folder (a copy's standard output).
inline constexpr const char* kConsoleFile = ".console";

// A screen as machine::ScreenState holds it, flat.
struct SharedScreen {
  int64_t ns = -1;  // the moment it shows
  uint8_t mode = 0;
  int32_t columns = 0;
  int32_t cursorColumn = -1, cursorRow = -1;
  uint32_t bytes = 0;
  uint8_t memory[kScreenBytes];
  uint8_t dac[machine::kDacBytes];
};

struct Checkpoint {
  pid_t pid = 0;                  // 0: none at this grid moment yet
  int64_t ns = 0;                 // where it stands
  bool ready = false;             // it listens for commands
  std::atomic<uint32_t> news{0};  // its futex word
};

struct Shared {
  // Robust: a copy killed while holding it does not hold it for ever.
  pthread_mutex_t mutex;
  // Each waiter sleeps on a word of its own (a futex) that moves on when
  // there is news for it: a copy killed while waiting leaves nothing
  // behind, as a condition would, and a hundred paused copies are not
  // woken for every frame.
  std::atomic<uint32_t> forWatcher{0};
  std::atomic<uint32_t> forRunner{0};
  // The command: bring the screen at `target`, acted on by the runner
  // (slot kRunner) or by checkpoint `slot`, which starts a new runner.
  uint64_t commandSeq = 0;
  int32_t commandSlot = kRunner;
  int64_t commandTarget = 0;
  uint64_t answeredSeq = 0;
  SharedScreen answer;
  // The runner: its process, where it stands paused (-1: running or gone),
  // and the folder it runs in.
  pid_t runnerPid = 0;
  int64_t runnerNs = -1;
  char runnerFolder[kFolderBytes] = {};
  // The program's end, once a runner got there: its moment and last screen.
  bool ended = false;
  SharedScreen end;
  char endFolder[kFolderBytes] = {};  // the folder of the run that got there
  int32_t endStatus = -1;             // the program's exit status there
  // Moments the runs passed, each once, in no order: level starts and
  // signatures.
  static constexpr int kMaxMarks = 4096;
  struct Mark {
    int64_t ns;
    bool signature;
  };
  int32_t markCount = 0;
  Mark marks[kMaxMarks];
  char failure[256] = {};  // why the engine cannot go on; empty: it can
  Checkpoint checkpoints[kMaxCheckpoints];
};

// Makes the block's mutex (process-shared, robust) in fresh memory.
void InitShared(Shared& block);
// The block's mutex held for a scope.
class Lock {
 public:
  explicit Lock(Shared& block);
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  Shared& block_;
};
// With the lock held: lets it go until `word` moves on or `timeoutNs`
// (-1: none), then takes it again. False on the timeout.
bool WaitForChange(Shared& block, std::atomic<uint32_t>& word, int64_t timeoutNs = -1);
// With the lock held: wakes who waits on `word`.
void TellChange(std::atomic<uint32_t>& word);

void CopyScreen(const machine::ScreenState& from, SharedScreen& to, int64_t ns);
machine::ScreenState ScreenOf(const SharedScreen& shared);

}  // namespace watch
