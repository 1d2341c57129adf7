// DOS file handles on host files in the current folder.
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine/host_file.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine {

namespace {

constexpr uint16_t kDosNotSameDevice = 17;

std::set<int> openHandles;  // only these may be used as FileHandle
std::set<int> writtenHandles;  // created or written since they were opened
// Handles opened under the backend's own lock too, with the name it is on.
std::map<int, std::string> backendLocks;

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

// ------------------------------------------------------------ fault plan

FaultPlan plan;
uint32_t operationsDone = 0;

// What a real disk would still hold after a power cut: a file's data as it
// was last committed, and in each folder the names as they were when the
// folder was last committed. Kept only while a power cut is planned; the
// folders are read in when first touched.
using FileId = std::pair<dev_t, ino_t>;
std::map<std::string, std::map<std::string, FileId>> durableNames;
std::map<FileId, std::string> durableData;

bool Modelled() { return plan.powerCutAt != 0; }

// The regular files of `folder` as they are on the host now.
std::map<std::string, FileId> ListFolder(const std::string& folder) {
  std::map<std::string, FileId> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat info {};
    const std::string path = folder + "/" + name;
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names[name] = {info.st_dev, info.st_ino};
  }
  ::closedir(dir);
  return names;
}

// Before the first change in a folder: what is there now counts as on disk.
void TouchFolder(const std::string& folder) {
  if (!Modelled() || durableNames.count(folder) != 0) return;
  durableNames[folder] = ListFolder(folder);
  for (const auto& [name, id] : durableNames[folder]) {
    std::string bytes;
    if (durableData.count(id) == 0 && ReadHostFile(folder + "/" + name, bytes) == 0) durableData[id] = bytes;
  }
}

void CommitFolder(const std::string& folder) {
  if (!Modelled()) return;
  durableNames[folder] = ListFolder(folder);
  // A file whose data was never committed has none on the disk.
  for (const auto& [name, id] : durableNames[folder]) durableData.emplace(id, std::string());
}

void CommitData(int fd) {
  if (!Modelled()) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  std::string bytes;
  char chunk[65536];
  off_t at = 0;
  ssize_t got;
  while ((got = ::pread(fd, chunk, sizeof chunk, at)) > 0) {
    bytes.append(chunk, static_cast<size_t>(got));
    at += got;
  }
  durableData[{info.st_dev, info.st_ino}] = bytes;
}

// A create that made a new file: whatever its number held before is gone.
void NewFile(int fd) {
  if (!Modelled()) return;
  struct stat info {};
  if (::fstat(fd, &info) == 0) durableData[{info.st_dev, info.st_ino}] = std::string();
}

[[noreturn]] void PowerCut() {
  for (const auto& [folder, names] : durableNames) {
    for (const auto& [name, id] : ListFolder(folder))
      if (names.count(name) == 0) ::unlink((folder + "/" + name).c_str());
    for (const auto& [name, id] : names) {
      const std::string& bytes = durableData[id];
      int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      size_t done = 0;
      while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) break;
        done += static_cast<size_t>(put);
      }
      ::close(fd);
    }
  }
  std::_Exit(kPowerCutStatus);
}

// One counted file operation: the planned close request is noticed as it
// begins, the planned failure answers instead of it, the planned power cut
// comes right after it.
class Step {
 public:
  Step() : number_(++operationsDone) {
    if (number_ != plan.closeAt) return;
    RequestClose();
    internal::EnterOperation();
  }
  ~Step() {
    if (number_ == plan.powerCutAt) PowerCut();
  }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
  bool Fails(uint16_t& error) const {
    if (number_ != plan.failAt) return false;
    error = plan.failError;
    return true;
  }
  // For an operation on a name: the planned failure, or the host's name
  // with its folder known to the disk model.
  uint16_t Begin(std::string_view name, std::string& path) const;

 private:
  uint32_t number_;
};

uint16_t Step::Begin(std::string_view name, std::string& path) const {
  if (uint16_t error = 0; Fails(error)) return error;
  if (!HostName(name, path)) return kDosPathNotFound;
  TouchFolder(FolderOf(path));
  return 0;
}

// Same file under a handle and a name?
bool SameFile(int fd, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

int OpenHost(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

uint16_t Open(std::string_view name, int flags, FileHandle& handle) {
  std::string path;
  if (!HostName(name, path)) return kDosPathNotFound;
  TouchFolder(FolderOf(path));
  struct stat before {};
  const bool existed = ::lstat(path.c_str(), &before) == 0;
  int fd = OpenHost(path, flags);
  if (fd < 0) return ErrorFor(path, errno, internal::FileStep::kOpen);
  if (!existed) NewFile(fd);
  openHandles.insert(fd);
  handle = fd;
  return 0;
}

}  // namespace

namespace internal {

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
  backendLocks.clear();
}

}  // namespace internal

void SetFaultPlan(const FaultPlan& faults) {
  plan = faults;
  operationsDone = 0;
  durableNames.clear();
  durableData.clear();
}

uint32_t FileOperationsDone() { return operationsDone; }

}  // namespace machine

using machine::internal::DosErrorFromErrno;
using machine::internal::EnterOperation;
using machine::internal::FileStep;
using machine::Step;

uint16_t FileCreate(std::string_view name, FileHandle& handle) {
  EnterOperation();
  const Step step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  const uint16_t error = machine::Open(name, O_RDWR | O_CREAT | O_TRUNC, handle);
  if (error == 0) machine::writtenHandles.insert(handle);
  return error;
}

uint16_t FileOpen(std::string_view name, FileHandle& handle) {
  EnterOperation();
  const Step step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  return machine::Open(name, O_RDWR, handle);
}

uint16_t FileRead(FileHandle handle, void* buffer, uint32_t count) {
  EnterOperation();
  const Step step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  if (!machine::Known(handle)) return kDosInvalidHandle;
  auto* at = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t got = ::read(handle, at + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, FileStep::kRead);
    }
    if (got == 0) return kDiskReadError;  // end of file before the whole record
    done += static_cast<uint32_t>(got);
  }
  return 0;
}

uint16_t FileWrite(FileHandle handle, const void* buffer, uint32_t count) {
  EnterOperation();
  const Step step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  if (!machine::Known(handle)) return kDosInvalidHandle;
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
  const Step step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  if (!machine::Known(handle)) return kDosInvalidHandle;
  if (::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0) return DosErrorFromErrno(errno, FileStep::kOther);
  return 0;
}

uint16_t FileSize(FileHandle handle, uint32_t& size) {
  EnterOperation();
  const Step step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  if (!machine::Known(handle)) return kDosInvalidHandle;
  struct stat info {};
  if (::fstat(handle, &info) != 0) return DosErrorFromErrno(errno, FileStep::kOther);
  // DOS sizes are 32-bit.
  size = info.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(info.st_size);
  return 0;
}

uint16_t FileClose(FileHandle handle) {
  EnterOperation();
  const Step step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  if (!machine::Known(handle)) return kDosInvalidHandle;
  machine::openHandles.erase(handle);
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
  const Step step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  if (!machine::Known(handle)) return kDosInvalidHandle;
  if (::fsync(handle) != 0) return DosErrorFromErrno(errno, FileStep::kWrite);
  machine::CommitData(handle);
  return machine::Persist();
}

uint16_t FileRename(std::string_view from, std::string_view to) {
  EnterOperation();
  const Step step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  std::string oldPath, newPath;
  if (!machine::HostName(from, oldPath) || !machine::HostName(to, newPath)) return kDosPathNotFound;
  machine::TouchFolder(machine::FolderOf(oldPath));
  machine::TouchFolder(machine::FolderOf(newPath));
  if (::rename(oldPath.c_str(), newPath.c_str()) != 0) {
    int error = errno;
    if (error == ENOENT) {
      const uint16_t missing = machine::NotFound(oldPath);
      if (missing != kDosFileNotFound) return missing;
      // The file is there, then the new name's folder is not.
      struct stat info {};
      if (::lstat(oldPath.c_str(), &info) == 0) return kDosPathNotFound;
      return missing;
    }
    return DosErrorFromErrno(error, FileStep::kOther);
  }
  // The new name must survive a crash as well as the data behind it.
  int folder = ::open(machine::FolderOf(newPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return DosErrorFromErrno(errno, FileStep::kWrite);
  int synced = ::fsync(folder);
  int syncError = errno;
  ::close(folder);
  // Some file systems cannot flush a folder; the rename itself stands.
  if (synced != 0 && syncError != EINVAL && syncError != EROFS) return DosErrorFromErrno(syncError, FileStep::kWrite);
  machine::CommitFolder(machine::FolderOf(newPath));
  return machine::Persist();
}

uint16_t FileDelete(std::string_view name) {
  EnterOperation();
  const Step step;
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
  const Step step;
  std::string path;
  if (uint16_t error = step.Begin(name, path)) return error;
  int fd = machine::OpenHost(path, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) {
    if (errno == EEXIST) return kDosFileExists;
    return machine::ErrorFor(path, errno, FileStep::kOpen);
  }
  machine::NewFile(fd);
  // A program clearing away unheld files may have taken it in the moment
  // before the lock: then it is as if the name had been in use.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !machine::SameFile(fd, path)) {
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
  const Step step;
  std::string path;
  if (uint16_t error = step.Begin(name, path)) return error;
  if (machine::Backend* backend = machine::CurrentBackend()) {
    if (const uint16_t error = backend->LockFile(path)) return error;
  }
  for (;;) {
    int fd = machine::OpenHost(path, O_RDWR);
    if (fd < 0) {
      const int error = errno;
      machine::UnlockInBackend(path);
      return machine::ErrorFor(path, error, FileStep::kOpen);
    }
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int error = errno;
      ::close(fd);
      machine::UnlockInBackend(path);
      return DosErrorFromErrno(error, FileStep::kOpen);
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

uint16_t FileDeleteUnheld(std::string_view name) {
  EnterOperation();
  const Step step;
  std::string path;
  if (uint16_t error = step.Begin(name, path)) return error;
  int fd = machine::OpenHost(path, O_RDONLY);
  if (fd < 0) return machine::ErrorFor(path, errno, FileStep::kOpen);
  uint16_t result = 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    result = errno == EWOULDBLOCK ? kDosLockViolation : DosErrorFromErrno(errno, FileStep::kOther);
  } else if (machine::SameFile(fd, path) && ::unlink(path.c_str()) != 0) {
    result = machine::ErrorFor(path, errno, FileStep::kOther);
  }
  ::close(fd);
  return result == 0 ? machine::Persist() : result;
}
