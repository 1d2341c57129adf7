// DOS file handles on host files in the current folder.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/core/shown_text.h"
#include "platform/machine/host_file.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine {

using internal::CommitData;
using internal::CommitFolder;
using internal::NewFile;
using internal::TouchFolder;

namespace {

constexpr uint16_t kDosNotSameDevice = 17;

std::set<int> openHandles;  // only these may be used as FileHandle
std::set<int> writtenHandles;  // created or written since they were opened
// Handles opened under the backend's own lock too, with the name it is on.
std::map<int, std::string> backendLocks;

// Files opened only to read are read ahead: the game reads a few bytes at a
// time and seeks between them, and each host call costs (in the browser a
// walk through a file system written in JavaScript). The game sees what
// unbuffered reads give: the same bytes, positions, ends of file and errors.
constexpr size_t kReadAheadBytes = 8192;
struct ReadBuffer {
  off_t position = 0;  // the game's; the host's may be elsewhere
  off_t start = 0;     // file position of bytes[0]
  std::vector<uint8_t> bytes;
  off_t size = -1;  // known, where the backend's files are unshared
};
std::map<int, ReadBuffer> readAheads;

// A write of this program may change what was read ahead.
void ForgetReadAhead() {
  for (auto& [fd, file] : readAheads) {
    file.bytes.clear();
    file.size = -1;
  }
}

// The host's position where the game's is, for the calls that use it.
void PlaceHost(int fd) {
  if (const auto file = readAheads.find(fd); file != readAheads.end()) ::lseek(fd, file->second.position, SEEK_SET);
}

// The unbuffered read: everything asked for, or the error of the host or
// of the end of the file (what was there is read all the same).
uint16_t ReadExactly(int fd, uint8_t* at, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t got = ::read(fd, at + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, internal::FileStep::kRead);
    }
    if (got == 0) return kDiskReadError;  // end of file before the whole record
    done += static_cast<uint32_t>(got);
  }
  return 0;
}

// Up to `size` bytes at `at`, fewer only at the end of the file; false on
// a host error.
bool ReadAt(int fd, off_t at, std::vector<uint8_t>& bytes, size_t size) {
  bytes.resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t got = ::pread(fd, bytes.data() + done, size - done, at + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      bytes.clear();
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return true;
}

uint16_t ReadBuffered(int fd, ReadBuffer& file, uint8_t* at, uint32_t count) {
  const auto held = [&] {
    return file.position >= file.start &&
           file.position - file.start + static_cast<off_t>(count) <= static_cast<off_t>(file.bytes.size());
  };
  if (!held() && count <= kReadAheadBytes) {
    file.start = file.position;
    if (!ReadAt(fd, file.position, file.bytes, kReadAheadBytes)) file.bytes.clear();
    else if (!held()) {
      // The end of the file: what was there is read, and the record fails.
      if (!file.bytes.empty()) std::memcpy(at, file.bytes.data(), file.bytes.size());
      file.position += static_cast<off_t>(file.bytes.size());
      return kDiskReadError;
    }
  }
  if (held()) {
    std::memcpy(at, file.bytes.data() + (file.position - file.start), count);
    file.position += count;
    return 0;
  }
  // Larger than the buffer, or the host failed: as without it.
  file.bytes.clear();
  ::lseek(fd, file.position, SEEK_SET);
  const uint16_t error = ReadExactly(fd, at, count);
  file.position = ::lseek(fd, 0, SEEK_CUR);
  return error;
}

void UnlockInBackend(const std::string& path) {
  if (Backend* backend = CurrentBackend()) backend->UnlockFile(path);
}

// The backend makes a finished change last; a failure is a write error.
uint16_t Persist() {
  Backend* backend = CurrentBackend();
  if (backend != nullptr && !backend->PersistFiles()) return kDiskWriteError;
  return 0;
}

bool Known(FileHandle handle) { return openHandles.count(handle) != 0; }

// A name goes to the host as it is, relative to the current folder. A NUL
// inside it would silently cut it short, so it is refused instead.
bool HostName(std::string_view name, std::string& out) {
  if (name.find('\0') != std::string_view::npos) return false;
  out.assign(name);
  return true;
}

// The folder that holds `name`.
std::string FolderOf(const std::string& name) {
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

// The host says ENOENT both for a missing file and for a missing folder on
// the way to it; DOS tells them apart (2 and 3).
uint16_t NotFound(const std::string& name) {
  struct stat info {};
  if (::stat(FolderOf(name).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kDosPathNotFound;
  return kDosFileNotFound;
}

uint16_t ErrorFor(const std::string& name, int error, internal::FileStep step) {
  if (error == ENOENT) return NotFound(name);
  return internal::DosErrorFromErrno(error, step);
}


// Same file under a handle and a name? A name that is a symbolic link
// stands for the file the link leads to, as it does for open.
bool SameFile(int fd, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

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

// A FIFO or a device under a game file's name would block the open or the
// first read for ever: the open does not wait, and anything but a regular
// file is refused (access denied), said once a name on standard error.
int OpenHost(const std::string& path, int flags, off_t* size = nullptr) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fd;
  struct stat info {};
  // Of the flags F_SETFL sets, only O_APPEND and O_NONBLOCK were asked for:
  // this leaves the first and clears the second, with no F_GETFL.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    static std::set<std::string> told;
    if (told.insert(path).second)
      std::fprintf(stderr, "vuro: %s is not a regular file; the game leaves it alone\n", board::ShownText(path).c_str());
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  if (size != nullptr) *size = info.st_size;
  return fd;
}

uint16_t Open(std::string_view name, int flags, FileHandle& handle, off_t* size = nullptr) {
  std::string path;
  if (!HostName(name, path)) return kDosPathNotFound;
  TouchFolder(FolderOf(path));
  // Only an open that may create needs to know whether the file was there.
  struct stat before {};
  const bool existed = (flags & O_CREAT) == 0 || ::lstat(path.c_str(), &before) == 0;
  int fd = OpenHost(path, flags, size);
  if (fd < 0) return ErrorFor(path, errno, internal::FileStep::kOpen);
  if (!existed) NewFile(fd);
  openHandles.insert(fd);
  handle = fd;
  return 0;
}

}  // namespace

namespace internal {

uint16_t FileOperation::Begin(std::string_view name, std::string& path) const {
  if (uint16_t error = 0; Fails(error)) return error;
  if (!HostName(name, path)) return kDosPathNotFound;
  TouchFolder(FolderOf(path));
  return 0;
}

uint16_t DosErrorFromErrno(int error, FileStep step) {
  switch (error) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDiskWriteError;
    case EXDEV:
      return kDosNotSameDevice;
    default:
      break;
  }
  switch (step) {
    case FileStep::kRead:
      return kDiskReadError;
    case FileStep::kWrite:
      return kDiskWriteError;
    case FileStep::kOpen:
    case FileStep::kOther:
      break;
  }
  return kDosAccessDenied;
}

void ResetFiles() {
  for (int fd : openHandles) ::close(fd);
  openHandles.clear();
  writtenHandles.clear();
  readAheads.clear();
  toldNoLocks = false;
  backendLocks.clear();
}

}  // namespace internal

bool Backend::WaitForOthers(int64_t hostNs, const std::string&) {
  // A signal ends the sleep early.
  ::poll(nullptr, 0, static_cast<int>(hostNs / 1'000'000));
  return !CloseRequested();
}

int Backend::SyncFileData(int fd) { return ::fsync(fd); }

std::vector<int> OpenFiles() { return {openHandles.begin(), openHandles.end()}; }

}  // namespace machine

using machine::internal::DosErrorFromErrno;
using machine::internal::EnterOperation;
using machine::internal::FileStep;
using machine::internal::FileOperation;

uint16_t FileCreate(std::string_view name, FileHandle& handle) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  machine::ForgetReadAhead();
  const uint16_t error = machine::Open(name, O_RDWR | O_CREAT | O_TRUNC, handle);
  if (error == 0) machine::writtenHandles.insert(handle);
  return error;
}

uint16_t FileOpen(std::string_view name, FileHandle& handle) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  return machine::Open(name, O_RDWR, handle);
}

uint16_t FileOpenRead(std::string_view name, FileHandle& handle) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  off_t size = -1;
  const uint16_t error = machine::Open(name, O_RDONLY, handle, &size);
  if (error != 0) return error;
  const machine::Backend* backend = machine::CurrentBackend();
  machine::readAheads[handle] = {};
  if (backend != nullptr && backend->FilesUnshared()) machine::readAheads[handle].size = size;
  return 0;
}

uint16_t FileAppend(std::string_view name, FileHandle& handle) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  // The host puts each write at the end as it lands, whatever the file's
  // size: no position of ours to go stale or overflow.
  return machine::Open(name, O_WRONLY | O_CREAT | O_APPEND, handle);
}

uint16_t FileRead(FileHandle handle, void* buffer, uint32_t count) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  if (!machine::Known(handle)) return kDosInvalidHandle;
  if (count == 0) return 0;
  auto* at = static_cast<uint8_t*>(buffer);
  if (const auto file = machine::readAheads.find(handle); file != machine::readAheads.end())
    return machine::ReadBuffered(handle, file->second, at, count);
  return machine::ReadExactly(handle, at, count);
}

uint16_t FileWrite(FileHandle handle, const void* buffer, uint32_t count) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  if (!machine::Known(handle)) return kDosInvalidHandle;
  machine::ForgetReadAhead();
  machine::PlaceHost(handle);
  machine::writtenHandles.insert(handle);
  const auto* at = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t put = ::write(handle, at + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, FileStep::kWrite);
    }
    if (put == 0) return kDiskWriteError;
    done += static_cast<uint32_t>(put);
  }
  return 0;
}

uint16_t FileSeek(FileHandle handle, uint32_t position) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  if (!machine::Known(handle)) return kDosInvalidHandle;
  // A position of 32 bits is always a valid one for a regular file.
  if (const auto file = machine::readAheads.find(handle); file != machine::readAheads.end()) {
    file->second.position = static_cast<off_t>(position);
    return 0;
  }
  if (::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0) return DosErrorFromErrno(errno, FileStep::kOther);
  return 0;
}

uint16_t FileSize(FileHandle handle, uint32_t& size) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  if (!machine::Known(handle)) return kDosInvalidHandle;
  struct stat info {};
  if (const auto file = machine::readAheads.find(handle); file != machine::readAheads.end() && file->second.size >= 0)
    info.st_size = file->second.size;
  else if (::fstat(handle, &info) != 0)
    return DosErrorFromErrno(errno, FileStep::kOther);
  // DOS sizes are 32-bit.
  size = info.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(info.st_size);
  return 0;
}

uint16_t FileClose(FileHandle handle) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  if (!machine::Known(handle)) return kDosInvalidHandle;
  machine::openHandles.erase(handle);
  machine::readAheads.erase(handle);
  const bool written = machine::writtenHandles.erase(handle) != 0;
  // The descriptor is gone whatever close says; a failure here is a write
  // that never reached the disk.
  const int closed = ::close(handle);
  const int closeError = errno;
  if (const auto lock = machine::backendLocks.find(handle); lock != machine::backendLocks.end()) {
    const std::string path = lock->second;
    machine::backendLocks.erase(lock);
    machine::UnlockInBackend(path);
  }
  if (closed != 0 && closeError != EINTR) return DosErrorFromErrno(closeError, FileStep::kWrite);
  return written ? machine::Persist() : 0;
}

uint16_t FileCommit(FileHandle handle) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  if (!machine::Known(handle)) return kDosInvalidHandle;
  machine::Backend* backend = machine::CurrentBackend();
  const int synced = backend != nullptr ? backend->SyncFileData(handle) : ::fsync(handle);
  if (synced != 0) return DosErrorFromErrno(errno, FileStep::kWrite);
  machine::CommitData(handle);
  return machine::Persist();
}

uint16_t FileTruncate(FileHandle handle) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  if (!machine::Known(handle)) return kDosInvalidHandle;
  machine::ForgetReadAhead();
  machine::PlaceHost(handle);
  const off_t at = ::lseek(handle, 0, SEEK_CUR);
  if (at < 0) return DosErrorFromErrno(errno, FileStep::kOther);
  if (::ftruncate(handle, at) != 0) return DosErrorFromErrno(errno, FileStep::kWrite);
  machine::writtenHandles.insert(handle);
  return 0;
}

namespace machine {
namespace {

// The new name must survive a crash as well as the data behind it.
uint16_t CommitFolderOf(const std::string& newPath) {
  int folder = ::open(FolderOf(newPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return DosErrorFromErrno(errno, FileStep::kWrite);
  int synced = ::fsync(folder);
  int syncError = errno;
  ::close(folder);
  // Some file systems cannot flush a folder; the rename itself stands.
  if (synced != 0 && syncError != EINVAL && syncError != EROFS) return DosErrorFromErrno(syncError, FileStep::kWrite);
  CommitFolder(FolderOf(newPath));
  return Persist();
}

uint16_t RenameError(const std::string& oldPath, int error) {
  if (error == ENOENT) {
    const uint16_t missing = NotFound(oldPath);
    if (missing != kDosFileNotFound) return missing;
    // The file is there, then the new name's folder is not.
    struct stat info {};
    if (::lstat(oldPath.c_str(), &info) == 0) return kDosPathNotFound;
    return missing;
  }
  return DosErrorFromErrno(error, FileStep::kOther);
}

// Renames without replacing: 0, EEXIST, or the host's errno.
int RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
#endif
  // A second name, then the first one away: the same, where hard links work.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  // Emscripten's file systems answer EMLINK to every link.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return errno;
  // Neither (the browser's storage, some network disks): look, then rename.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace
}  // namespace machine

namespace {

// A rename as the file layer counts it; `move` does the host's part and
// answers 0 or the errno. Without `replace`, a name already there is
// "file exists".
template <typename Move>
uint16_t RenameCounted(std::string_view from, std::string_view to, bool replace, Move move) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  std::string oldPath, newPath;
  if (!machine::HostName(from, oldPath) || !machine::HostName(to, newPath)) return kDosPathNotFound;
  machine::TouchFolder(machine::FolderOf(oldPath));
  machine::TouchFolder(machine::FolderOf(newPath));
  const int error = move(oldPath, newPath);
  if (!replace && error == EEXIST) return kDosFileExists;
  if (error != 0) return machine::RenameError(oldPath, error);
  return machine::CommitFolderOf(newPath);
}

}  // namespace

uint16_t FileRenameNew(std::string_view from, std::string_view to) {
  return RenameCounted(from, to, false, machine::RenameNoReplace);
}

uint16_t FileTrueName(std::string_view name, std::string& trueName) {
  EnterOperation();
  std::string path;
  if (!machine::HostName(name, path)) return kDosPathNotFound;
  // As the host follows links: at most 40 in a row, a relative one from
  // the folder the link is in.
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    if (links == 40) return kDosPathNotFound;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return kDosPathNotFound;
    std::string next(target, static_cast<size_t>(length));
    if (next[0] != '/') {
      const std::string folder = machine::FolderOf(path);
      if (folder == "/")
        next = "/" + next;
      else if (path.find('/') != std::string::npos)
        next = folder + "/" + next;
    }
    path = next;
  }
  trueName = path;
  return 0;
}

uint16_t FileRename(std::string_view from, std::string_view to) {
  return RenameCounted(from, to, true, [](const std::string& oldPath, const std::string& newPath) {
    return ::rename(oldPath.c_str(), newPath.c_str()) == 0 ? 0 : errno;
  });
}

uint16_t FileDelete(std::string_view name) {
  EnterOperation();
  const FileOperation step;
  std::string path;
  if (uint16_t error = step.Begin(name, path)) return error;
  if (::unlink(path.c_str()) != 0) return machine::ErrorFor(path, errno, FileStep::kOther);
  return machine::Persist();
}

// The locks are the host's advisory whole-file locks (flock): they bind
// every program that asks for them, other games included, and go with
// the process that holds them.

uint16_t FileCreateNew(std::string_view name, FileHandle& handle) {
  EnterOperation();
  const FileOperation step;
  std::string path;
  if (uint16_t error = step.Begin(name, path)) return error;
  int fd = machine::OpenHost(path, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) {
    if (errno == EEXIST) return kDosFileExists;
    return machine::ErrorFor(path, errno, FileStep::kOpen);
  }
  machine::NewFile(fd);
  // A program clearing away unheld files may have taken it in the moment
  // before the lock: then it is as if the name had been in use. A disk
  // that keeps no locks leaves the file ours unlocked.
  const bool lockRefused = machine::HostLock(fd, LOCK_EX | LOCK_NB) != 0;
  if (lockRefused && machine::LocksUnsupported(errno)) {
    machine::TellNoLocks();
  } else if (lockRefused || !machine::SameFile(fd, path)) {
    ::close(fd);
    return kDosFileExists;
  }
  machine::openHandles.insert(fd);
  machine::writtenHandles.insert(fd);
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
    machine::ForgetReadAhead();
    if (const uint16_t error = backend->LockFile(path)) return error;
  }
  for (;;) {
    int fd = machine::OpenHost(path, O_RDWR);
    if (fd < 0) {
      const int error = errno;
      machine::UnlockInBackend(path);
      return machine::ErrorFor(path, error, FileStep::kOpen);
    }
    if (const uint16_t error = machine::LockWaiting(fd, path)) {
      ::close(fd);
      machine::UnlockInBackend(path);
      return error;
    }
    // The holder may have replaced the file meanwhile: the lock that
    // counts is the one on the file the name stands for now.
    if (machine::SameFile(fd, path)) {
      machine::openHandles.insert(fd);
      machine::backendLocks[fd] = path;
      handle = fd;
      return 0;
    }
    ::close(fd);
  }
}

bool FileWaitForOthers(uint16_t ms) {
  EnterOperation();
  return machine::HostWait(static_cast<int64_t>(ms) * 1'000'000, "waiting for another game to finish saving");
}

uint16_t FileDeleteUnheld(std::string_view name) {
  EnterOperation();
  const FileOperation step;
  std::string path;
  if (uint16_t error = step.Begin(name, path)) return error;
  int fd = machine::OpenHost(path, O_RDONLY);
  if (fd < 0) return machine::ErrorFor(path, errno, FileStep::kOpen);
  uint16_t result = 0;
  if (machine::HostLock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Without locks nobody can tell a stale file from another game's save
    // under way: it stays.
    const int error = errno;
    result = error == EWOULDBLOCK || machine::LocksUnsupported(error) ? kDosLockViolation
                                                                       : DosErrorFromErrno(error, FileStep::kOther);
  } else if (machine::SameFile(fd, path) && ::unlink(path.c_str()) != 0) {
    result = machine::ErrorFor(path, errno, FileStep::kOther);
  }
  ::close(fd);
  return result == 0 ? machine::Persist() : result;
}
