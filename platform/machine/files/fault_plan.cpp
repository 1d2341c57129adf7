// The fault plan of the file layer and the disk model behind its power
// cut: only the tests set a plan.
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine/files/host_file.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine {

namespace {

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

}  // namespace

void SetFaultPlan(const FaultPlan& faults) {
  plan = faults;
  operationsDone = 0;
  durableNames.clear();
  durableData.clear();
}

uint32_t FileOperationsDone() { return operationsDone; }

namespace internal {

bool DiskKeepsNoLocks() { return plan.noLocks; }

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

FileOperation::FileOperation() : number_(++operationsDone) {
  if (number_ != plan.closeAt) return;
  RequestClose();
  EnterOperation();
}

FileOperation::~FileOperation() {
  if (number_ == plan.powerCutAt) PowerCut();
}

bool FileOperation::Fails(uint16_t& error) const {
  if (number_ != plan.failAt) return false;
  error = plan.failError;
  return true;
}

}  // namespace internal

}  // namespace machine
