#include "platform/machine/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/machine/shown_text.h"

namespace machine {

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kLongestWaitMs = 999999999;  // nine digits

FILE* file = nullptr;
std::string filePath;
int64_t cursorMs = 0;  // where the script's time cursor stands

void GiveUp(const char* why) {
  std::fprintf(stderr, "vuro: VURO_RECORD: cannot write %s (%s); the game goes on without the replay\n",
               ShownText(filePath).c_str(), why);
  if (file != nullptr) std::fclose(file);
  file = nullptr;
}

void GiveUp(int error) { GiveUp(std::strerror(error)); }

// A FIFO nobody reads, or a device, would block the open or a write for
// ever: the open does not wait and only a regular file is taken. Truncated
// only once it is known to be one.
FILE* OpenReplay(const std::string& path, const char*& why) {
  why = nullptr;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    why = errno == ENXIO ? "not a regular file" : std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = "not a regular file";
  } else if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    why = std::strerror(errno);
  } else if (FILE* opened = ::fdopen(fd, "wb")) {
    return opened;
  } else {
    why = std::strerror(errno);
  }
  ::close(fd);
  return nullptr;
}

void Write(const std::string& text) {
  if (std::fputs(text.c_str(), file) < 0 || std::fflush(file) != 0) GiveUp(errno);
}

}  // namespace

void StartRecording(const std::string& path, const std::string& header) {
  StopRecording();
  filePath = path;
  cursorMs = 0;
  const char* why = nullptr;
  file = OpenReplay(path, why);
  if (file == nullptr) {
    GiveUp(why);
    return;
  }
  Write(header);
  AtProgramEnd(StopRecording);
}

void StopRecording() {
  if (file == nullptr) return;
  if (std::fclose(file) != 0) {
    file = nullptr;
    GiveUp(errno);
  }
  file = nullptr;
}

bool Recording() { return file != nullptr; }

namespace internal {

void RecordInput(const std::string& line) {
  if (file == nullptr) return;
  // Inputs arrive at whole milliseconds in both backends; anything finer
  // would be rounded down here.
  const int64_t atMs = Now() / kNsPerMs;
  std::string text;
  while (atMs > cursorMs) {
    const int64_t step = std::min(atMs - cursorMs, kLongestWaitMs);
    text += "wait " + std::to_string(step) + "\n";
    cursorMs += step;
  }
  Write(text + line + "\n");
}

}  // namespace internal

}  // namespace machine
