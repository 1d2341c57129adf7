// The locks are the host's advisory whole-file locks (flock): they bind
// every program that asks for them, other games included, and go with
// the process that holds them.
#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/machine/files/files_internal.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine::files {
namespace {

using internal::DosErrorFromErrno;

// The host's whole-file lock, or the answer of a disk that keeps none.
int HostLock(int fd, int operation) {
  if (internal::DiskKeepsNoLocks()) {
    errno = ENOLCK;
    return -1;
  }
  return ::flock(fd, operation);
}

// Some network and FUSE file systems keep no locks at all.
bool LocksUnsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == ENOSYS;
}

bool toldNoLocks = false;

void TellNoLocks() {
  if (toldNoLocks) return;
  toldNoLocks = true;
  std::fputs(
      "vuro: this disk cannot lock files; saving without the lock "
      "(two games saving at the same moment may lose an entry)\n",
      stderr);
}

// Host time to wait for another program: in short steps, so that a close
// request or a signal ends it soon; after a second the player is told.
constexpr int64_t kWaitStepNs = 50'000'000;
constexpr int64_t kTellAfterNs = 1'000'000'000;
constexpr int64_t kClosingWaitNs = 2'000'000'000;

bool HostWait(int64_t ns, const std::string& what) {
  if (CloseRequested()) return false;
  Backend* backend = CurrentBackend();
  if (backend != nullptr) return backend->WaitForOthers(ns, what) && !CloseRequested();
  ::poll(nullptr, 0, static_cast<int>(ns / 1'000'000));
  return !CloseRequested();
}

// Takes the lock on `fd`, waiting while another program holds it: 0 (also
// where the disk keeps no locks, unlocked then), 33 when a close request
// ended the wait, or the host's error.
uint16_t LockWaiting(int fd, const std::string& path) {
  int64_t waited = 0;
  bool told = false;
  for (;;) {
    if (HostLock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    const int error = errno;
    if (error == EINTR) continue;
    if (LocksUnsupported(error)) {
      TellNoLocks();
      return 0;
    }
    if (error != EWOULDBLOCK) return DosErrorFromErrno(error, internal::FileStep::kOpen);
    const std::string what = "waiting for another game to let go of " + path;
    if (waited >= kTellAfterNs && !told) {
      told = true;
      std::fprintf(stderr, "vuro: %s\n", what.c_str());
    }
    // The program is ending (a close request): a stopped game holding the
    // lock must not keep it from ending.
    const bool giveUp = internal::Closing() && waited >= kClosingWaitNs;
    if (giveUp || !HostWait(kWaitStepNs, what)) {
      std::fprintf(stderr, "vuro: stopped waiting for %s\n", path.c_str());
      return kDosLockViolation;
    }
    waited += kWaitStepNs;
  }
}

}  // namespace

void ForgetNoLocksTold() { toldNoLocks = false; }

}  // namespace machine::files

using machine::internal::DosErrorFromErrno;
using machine::internal::EnterOperation;
using machine::internal::FileOperation;
using machine::internal::FileStep;
namespace files = machine::files;

uint16_t FileCreateNew(std::string_view name, FileHandle& handle) {
  EnterOperation();
  const FileOperation step;
  std::string path;
  if (uint16_t error = step.Begin(name, path)) return error;
  int fd = files::OpenHost(path, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) {
    if (errno == EEXIST) return kDosFileExists;
    return files::ErrorFor(path, errno, FileStep::kOpen);
  }
  machine::internal::NewFile(fd);
  // A program clearing away unheld files may have taken it in the moment
  // before the lock: then it is as if the name had been in use. A disk
  // that keeps no locks leaves the file ours unlocked.
  const bool lockRefused = files::HostLock(fd, LOCK_EX | LOCK_NB) != 0;
  if (lockRefused && files::LocksUnsupported(errno)) {
    files::TellNoLocks();
  } else if (lockRefused || !files::SameFile(fd, path)) {
    ::close(fd);
    return kDosFileExists;
  }
  files::openFiles[fd].written = true;
  handle = fd;
  return 0;
}

uint16_t FileOpenLocked(std::string_view name, FileHandle& handle) {
  EnterOperation();
  const FileOperation step;
  std::string path;
  if (uint16_t error = step.Begin(name, path)) return error;
  if (machine::Backend* backend = machine::CurrentBackend()) {
    // The browser's lock puts the stored file in place.
    files::ForgetReadAhead();
    if (const uint16_t error = backend->LockFile(path)) return error;
  }
  for (;;) {
    int fd = files::OpenHost(path, O_RDWR);
    if (fd < 0) {
      const int error = errno;
      files::UnlockInBackend(path);
      return files::ErrorFor(path, error, FileStep::kOpen);
    }
    if (const uint16_t error = files::LockWaiting(fd, path)) {
      ::close(fd);
      files::UnlockInBackend(path);
      return error;
    }
    // The holder may have replaced the file meanwhile: the lock that
    // counts is the one on the file the name stands for now.
    if (files::SameFile(fd, path)) {
      files::openFiles[fd].backendLock = path;
      handle = fd;
      return 0;
    }
    ::close(fd);
  }
}

bool FileWaitForOthers(uint16_t ms) {
  EnterOperation();
  return files::HostWait(static_cast<int64_t>(ms) * 1'000'000, "waiting for another game to finish saving");
}

uint16_t FileDeleteUnheld(std::string_view name) {
  EnterOperation();
  const FileOperation step;
  std::string path;
  if (uint16_t error = step.Begin(name, path)) return error;
  int fd = files::OpenHost(path, O_RDONLY);
  if (fd < 0) return files::ErrorFor(path, errno, FileStep::kOpen);
  uint16_t result = 0;
  if (files::HostLock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Without locks nobody can tell a stale file from another game's save
    // under way: it stays.
    const int error = errno;
    result = error == EWOULDBLOCK || files::LocksUnsupported(error) ? kDosLockViolation
                                                                    : DosErrorFromErrno(error, FileStep::kOther);
  } else if (files::SameFile(fd, path) && ::unlink(path.c_str()) != 0) {
    result = files::ErrorFor(path, errno, FileStep::kOther);
  }
  ::close(fd);
  return result == 0 ? files::Persist() : result;
}
