/*
 * Starts a replay run as a child process and steers it through a block of memory both map. Start
 * makes the block and launches the child; ScreenAt then picks the copy standing closest before the
 * wanted moment, posts a numbered command for it and waits for the answer. The other queries read
 * what the copies have left in the block, and before Start they report -1 or nothing. Stop kills
 * the copies, then unmaps the block; Start begins with it, so a Watcher can be used again.
 */
#include "platform/watch/watch_client.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/files/host_file.h"
#include "platform/watch/watch_engine.h"
#include "platform/watch/watch_shared.h"

namespace watch {

namespace {

// Longer than any stretch between two checkpoints takes; an engine that
// answers nothing for this long is stuck.
constexpr int64_t kAnswerTimeoutNs = int64_t{60} * 1000000000;
// Waits are cut into slices this long, so that a dead engine is noticed between them; 600 slices
// without news make the full timeout.
constexpr int64_t kLookNs = 100000000;

}  // namespace

Watcher::~Watcher() { Stop(); }

bool Watcher::Start(const std::string& program, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment, const std::string& folder, std::string& error) {
  Stop();
  // No close-on-exec flag: the descriptor must outlive execve, as the engine finds it by the
  // number put in its environment.
  const int fd = memfd_create("vuro-watch", 0);
  if (fd < 0 || ftruncate(fd, sizeof(Shared)) != 0) {
    error = std::string("memory for the watched copies: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  void* block = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (block == MAP_FAILED) {
    error = std::string("memory for the watched copies: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  shared_ = static_cast<Shared*>(block);
  InitShared(*shared_);
  // Everything the child needs is made before the fork: after it, in a
  // program with threads, only exec.
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp = environment;
  envp.push_back(std::string(kEngineVariable) + "=" + std::to_string(fd));
  std::vector<char*> argvPointers, envpPointers;
  for (std::string& a : argv) argvPointers.push_back(a.data());
  argvPointers.push_back(nullptr);
  for (std::string& e : envp) envpPointers.push_back(e.data());
  envpPointers.push_back(nullptr);
  const int quiet = open("/dev/null", O_RDWR | O_CLOEXEC);
  engine_ = fork();
  if (engine_ == 0) {
    // Its console text and its end are the watcher's to show, not its own.
    if (quiet >= 0) {
      dup2(quiet, STDIN_FILENO);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
    }
    // A failure here comes after Start has returned true; it shows up in ScreenAt as status 127.
    if (chdir(folder.c_str()) == 0) execve(program.c_str(), argvPointers.data(), envpPointers.data());
    _exit(127);
  }
  if (quiet >= 0) close(quiet);
  close(fd);
  if (engine_ < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    Stop();
    return false;
  }
  return true;
}

bool Watcher::ScreenAt(int64_t ns, machine::ScreenState& screen, int64_t& shownNs, std::string& error) {
  if (shared_ == nullptr) {
    error = "no replay is watched";
    return false;
  }
  if (ns < 0) ns = 0;
  Lock lock(*shared_);
  int64_t waited = 0;
  auto gone = [&]() {
    // Looked at before the exit status: a failing copy writes its reason first and then exits, and
    // the reason says more than a number.
    if (shared_->failure[0] != '\0') {
      error = shared_->failure;
      return true;
    }
    int status = 0;
    if (engine_ > 0 && waitpid(engine_, &status, WNOHANG) == engine_) {
      // Reaped, so the number may be given to another process; Stop must not kill it. A death by
      // signal is reported as 128 plus the signal, so SIGKILL (9) gives 137.
      engine_ = -1;
      error = "the replay's run ended at its start (status " +
              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")";
      return true;
    }
    if (engine_ < 0) {
      error = "the replay's run is gone";
      return true;
    }
    return waited >= kAnswerTimeoutNs && (error = "the replay's run answers no more", true);
  };
  int best = -2;
  for (;;) {
    if (shared_->ended && ns >= shared_->end.ns) {
      screen = ScreenOf(shared_->end);
      shownNs = shared_->end.ns;
      return true;
    }
    // The copy standing latest at or before the moment: the runner when
    // it stands there, else a checkpoint, from which a new runner starts.
    int64_t bestNs = -1;
    // runnerNs is -1 while the runner is under way, so only a standing one counts. With the runner
    // at 12 s and a checkpoint at 10 s, a request for 15 s goes to the runner, one for 11 s to the
    // checkpoint. On a tie the runner wins, which saves a fork.
    if (shared_->runnerPid != 0 && shared_->runnerNs >= 0 && shared_->runnerNs <= ns) {
      best = kRunner;
      bestNs = shared_->runnerNs;
    }
    for (int slot = 0; slot < kMaxCheckpoints; ++slot) {
      const Checkpoint& c = shared_->checkpoints[slot];
      if (c.pid != 0 && c.ready && c.ns <= ns && c.ns > bestNs) {
        best = slot;
        bestNs = c.ns;
      }
    }
    if (best != -2) break;
    // The start: the first checkpoint is still being made.
    if (gone()) return false;
    waited += WaitForChange(*shared_, shared_->forWatcher, kLookNs) ? 0 : kLookNs;
  }
  // The runner is past the moment or still under way. It must be dead before the checkpoint's new
  // runner starts, since that one deletes the old runner's folder.
  if (best != kRunner && shared_->runnerPid != 0) {
    kill(shared_->runnerPid, SIGKILL);
    shared_->runnerPid = 0;
    shared_->runnerNs = -1;
  }
  // Number, slot and target change under one lock, so no copy sees half a command.
  const uint64_t seq = ++shared_->commandSeq;
  shared_->commandSlot = best;
  shared_->commandTarget = ns;
  TellChange(best == kRunner ? shared_->forRunner : shared_->checkpoints[best].news);
  waited = 0;
  while (shared_->answeredSeq < seq) {
    if (shared_->ended && ns >= shared_->end.ns) break;
    if (gone()) return false;
    waited += WaitForChange(*shared_, shared_->forWatcher, kLookNs) ? 0 : kLookNs;
  }
  // Without an answer the loop ended because the program did: asked for 200 s of a run that ends
  // at 190 s, this gives the last screen and 190 s.
  const SharedScreen& answer = shared_->answeredSeq >= seq ? shared_->answer : shared_->end;
  screen = ScreenOf(answer);
  shownNs = answer.ns;
  return true;
}

int64_t Watcher::EndNs() {
  if (shared_ == nullptr) return -1;
  Lock lock(*shared_);
  return shared_->ended ? shared_->end.ns : -1;
}

std::vector<pid_t> Watcher::Copies() {
  std::vector<pid_t> pids;
  if (shared_ == nullptr) return pids;
  Lock lock(*shared_);
  // A copy enters its slot while it is still listed as the runner; waiting for `ready` keeps it
  // from being counted twice.
  for (const Checkpoint& c : shared_->checkpoints)
    if (c.pid != 0 && c.ready) pids.push_back(c.pid);
  if (shared_->runnerPid != 0) pids.push_back(shared_->runnerPid);
  return pids;
}

std::vector<int64_t> Watcher::Marks(bool signatures) {
  std::vector<int64_t> marks;
  if (shared_ == nullptr) return marks;
  Lock lock(*shared_);
  for (int i = 0; i < shared_->markCount; ++i)
    if (shared_->marks[i].signature == signatures) marks.push_back(shared_->marks[i].ns);
  std::sort(marks.begin(), marks.end());
  return marks;
}

int Watcher::EndStatus() {
  if (shared_ == nullptr) return -1;
  Lock lock(*shared_);
  return shared_->ended ? shared_->endStatus : -1;
}

std::string Watcher::EndConsole() {
  const std::string folder = EndFolder();
  std::string text;
  if (!folder.empty()) machine::ReadHostFile(folder + "/" + kConsoleFile, text);
  return text;
}

std::string Watcher::EndFolder() {
  if (shared_ == nullptr) return {};
  Lock lock(*shared_);
  return shared_->ended ? shared_->endFolder : "";
}

void Watcher::Stop() {
  if (shared_ != nullptr) {
    {
      Lock lock(*shared_);
      if (shared_->runnerPid != 0) kill(shared_->runnerPid, SIGKILL);
      for (const Checkpoint& c : shared_->checkpoints)
        if (c.pid != 0) kill(c.pid, SIGKILL);
    }
    // Only after the scope above: the lock lies in this block and must be released first.
    munmap(shared_, sizeof(Shared));
    shared_ = nullptr;
  }
  // Also reaches an engine that has not yet entered itself in the block. The check matters, as
  // kill with -1 would signal every process it may.
  if (engine_ > 0) {
    kill(engine_, SIGKILL);
    waitpid(engine_, nullptr, 0);
  }
  engine_ = -1;
}

}  // namespace watch
