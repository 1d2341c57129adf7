// DOS file handles on host files in the current folder.
#include <cerrno>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine {

namespace {

constexpr uint16_t kDosNotSameDevice = 17;

std::set<int> openHandles;  // only these may be used as FileHandle
std::set<int> writtenHandles;  // created or written since they were opened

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

uint16_t Open(std::string_view name, int flags, FileHandle& handle) {
  std::string path;
  if (!HostName(name, path)) return kDosPathNotFound;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrorFor(path, errno, internal::FileStep::kOpen);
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
}

}  // namespace internal

}  // namespace machine

using machine::internal::DosErrorFromErrno;
using machine::internal::EnterOperation;
using machine::internal::FileStep;

uint16_t FileCreate(std::string_view name, FileHandle& handle) {
  EnterOperation();
  const uint16_t error = machine::Open(name, O_RDWR | O_CREAT | O_TRUNC, handle);
  if (error == 0) machine::writtenHandles.insert(handle);
  return error;
}

uint16_t FileOpen(std::string_view name, FileHandle& handle) {
  EnterOperation();
  return machine::Open(name, O_RDWR, handle);
}

uint16_t FileRead(FileHandle handle, void* buffer, uint32_t count) {
  EnterOperation();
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
  if (!machine::Known(handle)) return kDosInvalidHandle;
  if (::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0) return DosErrorFromErrno(errno, FileStep::kOther);
  return 0;
}

uint16_t FileSize(FileHandle handle, uint32_t& size) {
  EnterOperation();
  if (!machine::Known(handle)) return kDosInvalidHandle;
  struct stat info {};
  if (::fstat(handle, &info) != 0) return DosErrorFromErrno(errno, FileStep::kOther);
  // DOS sizes are 32-bit.
  size = info.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(info.st_size);
  return 0;
}

uint16_t FileClose(FileHandle handle) {
  EnterOperation();
  if (!machine::Known(handle)) return kDosInvalidHandle;
  machine::openHandles.erase(handle);
  const bool written = machine::writtenHandles.erase(handle) != 0;
  // The descriptor is gone whatever close says; a failure here is a write
  // that never reached the disk.
  if (::close(handle) != 0 && errno != EINTR) return DosErrorFromErrno(errno, FileStep::kWrite);
  return written ? machine::Persist() : 0;
}

uint16_t FileCommit(FileHandle handle) {
  EnterOperation();
  if (!machine::Known(handle)) return kDosInvalidHandle;
  if (::fsync(handle) != 0) return DosErrorFromErrno(errno, FileStep::kWrite);
  return machine::Persist();
}

uint16_t FileRename(std::string_view from, std::string_view to) {
  EnterOperation();
  std::string oldPath, newPath;
  if (!machine::HostName(from, oldPath) || !machine::HostName(to, newPath)) return kDosPathNotFound;
  if (::rename(oldPath.c_str(), newPath.c_str()) != 0) {
    int error = errno;
    if (error == ENOENT) {
      uint16_t from = machine::NotFound(oldPath);
      if (from != kDosFileNotFound) return from;
      // The file is there, then the new name's folder is not.
      struct stat info {};
      if (::lstat(oldPath.c_str(), &info) == 0) return kDosPathNotFound;
      return from;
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
  return machine::Persist();
}

uint16_t FileDelete(std::string_view name) {
  EnterOperation();
  std::string path;
  if (!machine::HostName(name, path)) return kDosPathNotFound;
  if (::unlink(path.c_str()) != 0) return machine::ErrorFor(path, errno, FileStep::kOther);
  return machine::Persist();
}
