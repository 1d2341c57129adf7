// The runner is the game itself, headless: it stops inside the clock (a
// moment observer) at each moment asked for, publishes the screen and
// waits. At each checkpoint moment it forks: the parent stays there,
// paused, with the folder's files as they were; the child runs on. A
// checkpoint asked to run to a later moment forks again, and the child,
// in a folder of its own with those files, is the new runner. Everything
// runs the same replay from the same state, so every copy shows at a
// moment what straight play shows then.
#include "platform/watch/watch_engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/files/host_file.h"
#include "platform/machine/machine.h"
#include "platform/machine/replay/recorder.h"
#include "platform/platform.h"
#include "platform/watch/watch_shared.h"

namespace watch {

namespace {

Shared* shared = nullptr;
std::vector<std::string> dataNames;
std::string rootFolder;  // where the data files are
// The folder's other files, as they were at this copy's checkpoint.
std::vector<std::pair<std::string, std::string>> carried;
// The game's files open at the checkpoint (the log stays open the whole
// session): a new runner opens each again in its own folder, where it was,
// under the same handle.
struct OpenFile {
  int fd = -1;
  std::string name;  // in the folder
  off_t offset = 0;
  int flags = 0;
};
std::vector<OpenFile> carriedOpen;

std::vector<OpenFile> OpenFilesNow() {
  std::vector<OpenFile> files;
  char here[kFolderBytes];
  const std::string folder = getcwd(here, sizeof here) != nullptr ? std::string(here) + "/" : std::string();
  std::vector<int> open = machine::OpenFiles();
  // The console text goes on in each run's own file, as the game's do.
  open.push_back(STDOUT_FILENO);
  for (int fd : open) {
    char path[kFolderBytes] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    if (length <= 0) continue;
    std::string name(path, static_cast<size_t>(length));
    if (!folder.empty() && name.rfind(folder, 0) == 0) name = name.substr(folder.size());
    files.push_back({fd, name, lseek(fd, 0, SEEK_CUR), fcntl(fd, F_GETFL)});
  }
  return files;
}

// The block's lock, for a scope.
class Held : public watch::Lock {
 public:
  Held() : watch::Lock(*shared) {}
};

void Tell() { TellChange(shared->forWatcher); }

bool IsData(const std::string& name) { return std::find(dataNames.begin(), dataNames.end(), name) != dataNames.end(); }

// The folder's files the game may have written: all but the data files.
std::vector<std::pair<std::string, std::string>> FolderFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  DIR* dir = opendir(".");
  if (dir == nullptr) return files;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat info {};
    if (name == "." || name == ".." || IsData(name) || stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      continue;
    std::string bytes;
    if (machine::ReadHostFile(name, bytes) == 0) files.emplace_back(name, std::move(bytes));
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

[[noreturn]] void Fail(const std::string& why) {
  {
    Held lock;
    std::snprintf(shared->failure, sizeof shared->failure, "%s", why.c_str());
    // Gone: its number may soon be another process's, which must not be killed.
    if (shared->runnerPid == getpid()) shared->runnerPid = 0;
    Tell();
  }
  std::_Exit(70);
}

// A new runner's folder: the data files linked from the first one, the
// carried files written out.
void EnterOwnFolder() {
  char name[kFolderBytes];
  std::snprintf(name, sizeof name, "%s/run-%d", rootFolder.c_str(), static_cast<int>(getpid()));
  if (mkdir(name, 0700) != 0) Fail(std::string("cannot make ") + name + ": " + std::strerror(errno));
  for (const std::string& data : dataNames) {
    const std::string from = rootFolder + "/" + data, to = std::string(name) + "/" + data;
    if (access(from.c_str(), F_OK) == 0 && link(from.c_str(), to.c_str()) != 0 &&
        symlink(from.c_str(), to.c_str()) != 0)
      Fail("cannot link " + to + ": " + std::strerror(errno));
  }
  for (const auto& [file, bytes] : carried) {
    const std::string path = std::string(name) + "/" + file;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0)
      Fail("cannot write " + path);
  }
  if (chdir(name) != 0) Fail(std::string("cannot enter ") + name);
  for (const OpenFile& file : carriedOpen) {
    const int fd = open(file.name.c_str(), (file.flags & ~(O_CREAT | O_TRUNC | O_EXCL)) | O_CLOEXEC);
    const int flags = file.fd == STDOUT_FILENO ? 0 : O_CLOEXEC;
    if (fd < 0 || lseek(fd, file.offset, SEEK_SET) != file.offset || dup3(fd, file.fd, flags) != file.fd)
      Fail("cannot open " + file.name + " again: " + std::strerror(errno));
    close(fd);
  }
  std::string old;
  {
    Held lock;
    old = shared->runnerFolder;
    // The folder of the run that reached the end stays: its files are
    // what the watched game left.
    if (old == shared->endFolder) old.clear();
    std::snprintf(shared->runnerFolder, sizeof shared->runnerFolder, "%s", name);
  }
  // The runner before was ended by the watcher; what it wrote goes.
  if (!old.empty() && old != rootFolder) {
    if (DIR* dir = opendir(old.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        if (file != "." && file != "..") unlink((old + "/" + file).c_str());
      }
      closedir(dir);
      rmdir(old.c_str());
    }
  }
}

void OnMoment();
void Serve();

// The grid moment of the next checkpoint still to take after `ns`; -1:
// none (all taken, or past the last slot).
int64_t NextCheckpointAfter(int64_t ns) {
  for (int64_t slot = ns / kCheckpointEveryNs + 1; slot < kMaxCheckpoints; ++slot)
    if (shared->checkpoints[slot].pid == 0) return slot * kCheckpointEveryNs;
  return -1;
}

// A paused copy at `slot`, for as long as the watcher runs. Each command
// for it forks a new runner from here; that child returns, to run on.
void StandAsCheckpoint(int slot) {
  uint64_t seenSeq = 0;
  {
    Held lock;
    seenSeq = shared->commandSeq;
    shared->checkpoints[slot].ready = true;
    Tell();
  }
  for (;;) {
    {
      Held lock;
      while (!(shared->commandSeq > seenSeq && shared->commandSlot == slot)) {
        seenSeq = std::max(seenSeq, shared->commandSeq);
        WaitForChange(*shared, shared->checkpoints[slot].news);
      }
      seenSeq = shared->commandSeq;
    }
    const pid_t child = fork();
    if (child < 0) Fail(std::string("fork: ") + std::strerror(errno));
    if (child > 0) {
      Held lock;
      shared->runnerPid = child;
      continue;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    EnterOwnFolder();
    Held lock;
    shared->runnerPid = getpid();
    shared->runnerNs = -1;
    // The new runner takes the command as its own.
    shared->commandSlot = kRunner;
    return;
  }
}

// Forks at the checkpoint of `slot`, the clock at it: the parent stays
// there; the child returns and runs on.
void TakeCheckpoint(int slot) {
  std::vector<std::pair<std::string, std::string>> files = FolderFiles();
  std::vector<OpenFile> open = OpenFilesNow();
  {
    Held lock;
    shared->checkpoints[slot].pid = getpid();
    shared->checkpoints[slot].ns = machine::Now();
  }
  const pid_t child = fork();
  if (child < 0) Fail(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    Held lock;
    shared->runnerPid = getpid();
    return;
  }
  {
    // Before the checkpoint is ready: the watcher never takes it for the
    // runner.
    Held lock;
    shared->runnerPid = child;
    shared->runnerNs = -1;
  }
  carried = std::move(files);
  carriedOpen = std::move(open);
  StandAsCheckpoint(slot);
}

void Publish(SharedScreen& into) { CopyScreen(machine::CurrentScreen(), into, machine::Now()); }

// The runner, its clock standing where it first reached: takes the
// checkpoint due here, answers a command for this moment, and returns once
// it has somewhere further to go.
void Serve() {
  for (;;) {
    const int64_t now = machine::Now();
    const int64_t slot = now / kCheckpointEveryNs;
    if (slot < kMaxCheckpoints && shared->checkpoints[slot].pid == 0) {
      TakeCheckpoint(static_cast<int>(slot));
      continue;
    }
    Held lock;
    if (shared->commandSeq > shared->answeredSeq && shared->commandSlot == kRunner) {
      const int64_t target = shared->commandTarget;
      if (target > now) {
        shared->runnerNs = -1;
        const int64_t checkpoint = NextCheckpointAfter(now);
        const int64_t stop = checkpoint >= 0 && checkpoint < target ? checkpoint : target;
        machine::SetMomentObserver(stop, OnMoment);
        return;
      }
      Publish(shared->answer);
      shared->answeredSeq = shared->commandSeq;
      Tell();
    }
    shared->runnerNs = now;
    while (!(shared->commandSeq > shared->answeredSeq && shared->commandSlot == kRunner))
      WaitForChange(*shared, shared->forRunner);
  }
}

void OnMoment() { Serve(); }

// A moment worth a mark, once: a copy that runs past it again adds none.
void Mark(bool signature) {
  Held lock;
  const int64_t now = machine::Now();
  for (int i = 0; i < shared->markCount; ++i)
    if (shared->marks[i].ns == now && shared->marks[i].signature == signature) return;
  if (shared->markCount < Shared::kMaxMarks) shared->marks[shared->markCount++] = {now, signature};
}

void LevelMark() { Mark(false); }
void SignatureMark(std::string_view, int32_t) { Mark(true); }

// The program ended before the moment asked for: its last screen is the
// answer, and the end, for every later one.
void AtEnd() {
  Held lock;
  Publish(shared->end);
  shared->ended = true;
  std::memcpy(shared->endFolder, shared->runnerFolder, kFolderBytes);
  shared->endStatus = machine::HaltCode();
  shared->runnerNs = -1;
  shared->runnerPid = 0;
  if (shared->commandSeq > shared->answeredSeq && shared->commandSlot == kRunner) {
    shared->answer = shared->end;
    shared->answeredSeq = shared->commandSeq;
  }
  Tell();
}

}  // namespace

bool BecomeEngine(int fd, std::vector<std::string> dataFiles, std::string& error) {
  void* block = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (block == MAP_FAILED) {
    error = std::string("the watcher's memory: ") + std::strerror(errno);
    return false;
  }
  shared = static_cast<Shared*>(block);
  dataNames = std::move(dataFiles);
  char here[kFolderBytes];
  if (getcwd(here, sizeof here) == nullptr) {
    error = std::string("the current folder: ") + std::strerror(errno);
    return false;
  }
  rootFolder = here;
  const int console = open(kConsoleFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (console < 0 || dup2(console, STDOUT_FILENO) != STDOUT_FILENO) {
    error = std::string("the console file: ") + std::strerror(errno);
    return false;
  }
  close(console);
  // Copies that end are nobody's to wait for; each ends with the one it
  // was forked from, the first with the watcher.
  signal(SIGCHLD, SIG_IGN);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  {
    Held lock;
    shared->runnerPid = getpid();
    std::snprintf(shared->runnerFolder, sizeof shared->runnerFolder, "%s", here);
  }
  machine::AtProgramEnd(AtEnd);
  machine::SetLevelObserver(LevelMark);
  machine::SetSignatureObserver(SignatureMark);
  // The first stop is the first move of the clock: the game has set up
  // its screen by then, as a script's command at 0 sees it.
  machine::SetMomentObserver(0, OnMoment);
  return true;
}

}  // namespace watch
