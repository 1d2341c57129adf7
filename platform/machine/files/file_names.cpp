// The DOS calls on names: renames that last through a crash, the true
// name behind links, deletes.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine/files/files_internal.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine::files {
namespace {

using internal::DosErrorFromErrno;
using internal::FileStep;

// The new name must survive a crash as well as the data behind it.
uint16_t CommitFolderOf(const std::string& newPath) {
  int folder = ::open(FolderOf(newPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return DosErrorFromErrno(errno, FileStep::kWrite);
  int synced = ::fsync(folder);
  int syncError = errno;
  ::close(folder);
  // Some file systems cannot flush a folder; the rename itself stands.
  if (synced != 0 && syncError != EINVAL && syncError != EROFS) return DosErrorFromErrno(syncError, FileStep::kWrite);
  internal::CommitFolder(FolderOf(newPath));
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

// A rename as the file layer counts it; `move` does the host's part and
// answers 0 or the errno. Without `replace`, a name already there is
// "file exists".
template <typename Move>
uint16_t RenameCounted(std::string_view from, std::string_view to, bool replace, Move move) {
  internal::EnterOperation();
  const internal::FileOperation step;
  if (uint16_t error = 0; step.Fails(error)) return error;
  std::string oldPath, newPath;
  if (!HostName(from, oldPath) || !HostName(to, newPath)) return kDosPathNotFound;
  internal::TouchFolder(FolderOf(oldPath));
  internal::TouchFolder(FolderOf(newPath));
  const int error = move(oldPath, newPath);
  if (!replace && error == EEXIST) return kDosFileExists;
  if (error != 0) return RenameError(oldPath, error);
  return CommitFolderOf(newPath);
}

}  // namespace
}  // namespace machine::files

using machine::internal::EnterOperation;
using machine::internal::FileOperation;
using machine::internal::FileStep;

uint16_t FileRenameNew(std::string_view from, std::string_view to) {
  return machine::files::RenameCounted(from, to, false, machine::files::RenameNoReplace);
}

uint16_t FileTrueName(std::string_view name, std::string& trueName) {
  EnterOperation();
  std::string path;
  if (!machine::files::HostName(name, path)) return kDosPathNotFound;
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
      const std::string folder = machine::files::FolderOf(path);
      if (folder == "/") next = "/" + next;
      else if (path.find('/') != std::string::npos)
        next = folder + "/" + next;
    }
    path = next;
  }
  trueName = path;
  return 0;
}

uint16_t FileRename(std::string_view from, std::string_view to) {
  return machine::files::RenameCounted(from, to, true, [](const std::string& oldPath, const std::string& newPath) {
    return ::rename(oldPath.c_str(), newPath.c_str()) == 0 ? 0 : errno;
  });
}

uint16_t FileDelete(std::string_view name) {
  EnterOperation();
  const FileOperation step;
  std::string path;
  if (uint16_t error = step.Begin(name, path)) return error;
  if (::unlink(path.c_str()) != 0) return machine::files::ErrorFor(path, errno, FileStep::kOther);
  return machine::files::Persist();
}
