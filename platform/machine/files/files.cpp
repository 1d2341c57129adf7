// DOS file handles on host files in the current folder: the table of open
// handles and the calls on one handle. Names (renames, deletes) are in
// file_names.cpp, locks in file_locks.cpp, the read-ahead in read_ahead.cpp.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/core/shown_text.h"
#include "platform/machine/files/files_internal.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine {
namespace files {

// The key is the host's descriptor, which is also the handle the game gets. Being a map, it keeps
// pointers from Find valid while other handles open and close, until their own entry is erased.
std::map<int, OpenFile> openFiles;

OpenFile* Find(FileHandle handle) {
  const auto file = openFiles.find(handle);
  return file == openFiles.end() ? nullptr : &file->second;
}

namespace {

// Before a change through `handle`: what was read ahead may go stale, and
// the host's position must be the game's. Null for no open handle.
OpenFile* FindForChange(FileHandle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return nullptr;
  // This empties the buffers of all open handles, since another one may have read ahead in the
  // same file. It keeps their positions, which PlaceHost needs next.
  ForgetReadAhead();
  PlaceHost(handle);
  return file;
}

}  // namespace

void UnlockInBackend(const std::string& path) {
  if (Backend* backend = CurrentBackend()) backend->UnlockFile(path);
}

uint16_t Persist() {
  Backend* backend = CurrentBackend();
  // Without a backend there is nothing to persist to, and the change counts as done.
  if (backend != nullptr && !backend->PersistFiles()) return kDiskWriteError;
  return 0;
}

bool HostName(std::string_view name, std::string& out) {
  if (name.find('\0') != std::string_view::npos) return false;
  out.assign(name);
  return true;
}

std::string FolderOf(const std::string& name) {
  // "SAVE/A.DAT" gives "SAVE", "/A.DAT" gives "/" and a bare "A.DAT" gives ".", so the answer is
  // never empty and can go straight to stat or open.
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

uint16_t NotFound(const std::string& name) {
  struct stat info {};
  // stat follows links, so a link to a folder passes as one. A regular file in the folder's place
  // is a missing path, not a missing file.
  if (::stat(FolderOf(name).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kDosPathNotFound;
  return kDosFileNotFound;
}

uint16_t ErrorFor(const std::string& name, int error, internal::FileStep step) {
  // ENOENT is settled here because it takes the name to tell a missing folder from a missing file;
  // DosErrorFromErrno sees only the number.
  if (error == ENOENT) return NotFound(name);
  return internal::DosErrorFromErrno(error, step);
}

bool SameFile(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  // Inode numbers repeat across file systems, so the device must match too. If either lookup
  // fails, the answer is false.
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

int OpenHost(const std::string& path, int flags, off_t* size) {
  int fd;
  do {
    // O_NOCTTY keeps a terminal under this name from becoming the program's controlling one, and
    // O_CLOEXEC keeps the descriptor out of programs started later.
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fd;
  struct stat info {};
  // Of the flags F_SETFL sets, only O_APPEND and O_NONBLOCK were asked for:
  // this leaves the first and clears the second, with no F_GETFL.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    // The set lives as long as the process, so ResetFiles does not bring the message back for a
    // name already told.
    static std::set<std::string> told;
    if (told.insert(path).second)
      std::fprintf(stderr, "vuro: %s is not a regular file; the game leaves it alone\n",
                   board::ShownText(path).c_str());
    ::close(fd);
    // Set last, because the message and the close may change errno. Open hands it to ErrorFor,
    // which makes it kDosAccessDenied.
    errno = EACCES;
    return -1;
  }
  if (size != nullptr) *size = info.st_size;
  return fd;
}

namespace {

constexpr uint16_t kDosNotSameDevice = 17;

// Opens `name` as a new entry of the table.
uint16_t Open(std::string_view name, int flags, FileHandle& handle, off_t* size = nullptr) {
  std::string path;
  if (!HostName(name, path)) return kDosPathNotFound;
  internal::TouchFolder(FolderOf(path));
  // Only an open that may create needs to know whether the file was there.
  struct stat before {};
  // This must come before OpenHost, which would create the file and make it look old. lstat counts
  // a link as existing even when its target is missing. Without O_CREAT the lookup is skipped and
  // the file counts as existing, so NewFile is not called.
  const bool existed = (flags & O_CREAT) == 0 || ::lstat(path.c_str(), &before) == 0;
  int fd = OpenHost(path, flags, size);
  if (fd < 0) return ErrorFor(path, errno, internal::FileStep::kOpen);
  if (!existed) internal::NewFile(fd);
  // The entry starts unwritten, with no lock and no read-ahead; FileCreate and FileOpenRead add
  // theirs through Find afterwards.
  openFiles.try_emplace(fd);
  handle = fd;
  return 0;
}

}  // namespace
}  // namespace files

namespace internal {

uint16_t FileOperation::Begin(std::string_view name, std::string& path) const {
  // The step's own failure comes before the name is looked at, so it wins over a bad name and
  // leaves `path` untouched.
  if (uint16_t error = 0; Fails(error)) return error;
  if (!files::HostName(name, path)) return kDosPathNotFound;
  TouchFolder(files::FolderOf(path));
  return 0;
}

uint16_t DosErrorFromErrno(int error, FileStep step) {
  // Errors that mean the same in every step are settled first, and only the rest depend on `step`.
  switch (error) {
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY: return kDosAccessDenied;
    // Using a handle against its open mode also ends here: a write through one from FileOpenRead
    // fails with EBADF on the host.
    case EBADF: return kDosInvalidHandle;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return kDiskWriteError;
    case EXDEV: return files::kDosNotSameDevice;
    default: break;
  }
  // An errno not listed above, such as EIO, becomes kDiskReadError in a read, kDiskWriteError in a
  // write and kDosAccessDenied in an open or anything else.
  switch (step) {
    case FileStep::kRead: return kDiskReadError;
    case FileStep::kWrite: return kDiskWriteError;
    case FileStep::kOpen:
    case FileStep::kOther: break;
  }
  return kDosAccessDenied;
}

void ResetFiles() {
  // The descriptors are closed directly, so neither Persist nor UnlockInBackend runs here as it
  // does in FileClose.
  for (const auto& [fd, file] : files::openFiles) ::close(fd);
  files::openFiles.clear();
  files::ForgetNoLocksTold();
}

}  // namespace internal

// poll with no descriptors is a plain sleep in whole milliseconds: 2'500'000 ns sleeps 2 ms, and
// less than 1'000'000 ns does not sleep at all. False tells the caller to stop waiting because a
// close was requested.
bool Backend::WaitForOthers(int64_t hostNs, const std::string&) {
  // A signal ends the sleep early.
  ::poll(nullptr, 0, static_cast<int>(hostNs / 1'000'000));
  return !CloseRequested();
}

int Backend::SyncFileData(int fd) { return ::fsync(fd); }

std::vector<int> OpenFiles() {
  std::vector<int> handles;
  for (const auto& [fd, file] : files::openFiles) handles.push_back(fd);
  return handles;
}

}  // namespace machine

using machine::files::Find;
using machine::files::OpenFile;
using machine::internal::DosErrorFromErrno;
using machine::internal::EnterOperation;
using machine::internal::FileOperation;
using machine::internal::FileStep;

uint16_t FileCreate(std::string_view name, FileHandle& handle) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  // O_TRUNC may empty a file that another handle has read ahead, so the buffers go before the
  // open.
  machine::files::ForgetReadAhead();
  const uint16_t error = machine::files::Open(name, O_RDWR | O_CREAT | O_TRUNC, handle);
  // Creating or emptying a file is a change in itself, so FileClose persists it even if nothing is
  // written.
  if (error == 0) Find(handle)->written = true;
  return error;
}

uint16_t FileOpen(std::string_view name, FileHandle& handle) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  return machine::files::Open(name, O_RDWR, handle);
}

uint16_t FileOpenRead(std::string_view name, FileHandle& handle) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  off_t size = -1;
  const uint16_t error = machine::files::Open(name, O_RDONLY, handle, &size);
  if (error != 0) return error;
  const machine::Backend* backend = machine::CurrentBackend();
  OpenFile& file = *Find(handle);
  // The empty buffer starts at position 0, like the fresh descriptor, and its presence is what
  // sends later reads and seeks to the read-ahead.
  file.readAhead.emplace();
  // The size is kept only if no other program can change the file; otherwise it stays -1 and
  // FileSize asks the host each time.
  if (backend != nullptr && backend->FilesUnshared()) file.readAhead->size = size;
  return 0;
}

uint16_t FileAppend(std::string_view name, FileHandle& handle) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  // The host puts each write at the end as it lands, whatever the file's
  // size: no position of ours to go stale or overflow.
  return machine::files::Open(name, O_WRONLY | O_CREAT | O_APPEND, handle);
}

uint16_t FileRead(FileHandle handle, void* buffer, uint32_t count) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  // Reading nothing succeeds even at the end of the file, but only after the handle has been
  // checked.
  if (count == 0) return 0;
  auto* at = static_cast<uint8_t*>(buffer);
  if (file->readAhead) return machine::files::ReadBuffered(handle, *file->readAhead, at, count);
  return machine::files::ReadExactly(handle, at, count);
}

uint16_t FileWrite(FileHandle handle, const void* buffer, uint32_t count) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  OpenFile* file = machine::files::FindForChange(handle);
  if (file == nullptr) return kDosInvalidHandle;
  // Set before the first byte goes out: a write that fails halfway may have changed the file, and
  // FileClose must still persist it.
  file->written = true;
  const auto* at = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  // The host may take less than asked: of 1000 bytes it may take 600, and the next round offers
  // the last 400 from offset 600.
  while (done < count) {
    ssize_t put = ::write(handle, at + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, FileStep::kWrite);
    }
    // Without this, a host that takes nothing and reports no error would keep the loop going for
    // ever.
    if (put == 0) return kDiskWriteError;
    done += static_cast<uint32_t>(put);
  }
  return 0;
}

uint16_t FileSeek(FileHandle handle, uint32_t position) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  // A position of 32 bits is always a valid one for a regular file.
  if (file->readAhead) {
    // Only the game's position moves. The buffer stays, so a seek within it costs no host call,
    // and a position past the end shows up at the next read.
    file->readAhead->position = static_cast<off_t>(position);
    return 0;
  }
  if (::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0) return DosErrorFromErrno(errno, FileStep::kOther);
  return 0;
}

uint16_t FileSize(FileHandle handle, uint32_t& size) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  const OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  struct stat info {};
  // ForgetReadAhead puts the kept size back to -1, so after a change through this program the host
  // is asked again.
  if (file->readAhead && file->readAhead->size >= 0) info.st_size = file->readAhead->size;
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
  const auto entry = machine::files::openFiles.find(handle);
  if (entry == machine::files::openFiles.end()) return kDosInvalidHandle;
  // Both values are copied out because the erase below destroys the entry.
  const bool written = entry->second.written;
  const std::optional<std::string> lock = entry->second.backendLock;
  // The entry goes before the close, since the host may give the same number to the next open.
  machine::files::openFiles.erase(entry);
  // The descriptor is gone whatever close says; a failure here is a write
  // that never reached the disk.
  const int closed = ::close(handle);
  // Saved at once, because unlocking in the backend may change errno. The unlock itself happens
  // even when the close failed.
  const int closeError = errno;
  if (lock) machine::files::UnlockInBackend(*lock);
  if (closed != 0 && closeError != EINTR) return DosErrorFromErrno(closeError, FileStep::kWrite);
  // A handle that changed nothing has nothing to persist.
  return written ? machine::files::Persist() : 0;
}

uint16_t FileCommit(FileHandle handle) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  if (Find(handle) == nullptr) return kDosInvalidHandle;
  machine::Backend* backend = machine::CurrentBackend();
  // A backend may put its own flush in place of fsync; either way a nonzero result leaves its
  // reason in errno.
  const int synced = backend != nullptr ? backend->SyncFileData(handle) : ::fsync(handle);
  if (synced != 0) return DosErrorFromErrno(errno, FileStep::kWrite);
  // CommitData is told only after the flush succeeded, and Persist comes last so that it acts on
  // flushed data.
  machine::internal::CommitData(handle);
  return machine::files::Persist();
}

uint16_t FileTruncate(FileHandle handle) {
  EnterOperation();
  const FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  OpenFile* file = machine::files::FindForChange(handle);
  if (file == nullptr) return kDosInvalidHandle;
  // Moving by 0 just reads the position, which FindForChange has made the game's. At position 100,
  // a file of 300 bytes keeps its first 100.
  const off_t at = ::lseek(handle, 0, SEEK_CUR);
  if (at < 0) return DosErrorFromErrno(errno, FileStep::kOther);
  if (::ftruncate(handle, at) != 0) return DosErrorFromErrno(errno, FileStep::kWrite);
  file->written = true;
  return 0;
}
