#include "platform/machine/replay/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/core/shown_text.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"

namespace machine {

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kLongestWaitMs = 999999999;  // nine digits

FILE* file = nullptr;
std::string filePath;
void (*signatureObserver)(std::string_view name, int32_t score) = nullptr;
void (*levelObserver)() = nullptr;
int64_t cursorMs = 0;  // where the script's time cursor stands

void GiveUp(const char* why) {
  std::fprintf(stderr, "vuro: VURO_RECORD: cannot write %s (%s); the game goes on without the replay\n",
               board::ShownText(filePath).c_str(), why);
  if (file != nullptr) std::fclose(file);
  file = nullptr;
}

void GiveUp(int error) { GiveUp(std::strerror(error)); }

// A FIFO nobody reads, or a device, would block the open or a write for
// ever: the open does not wait and only a regular file is taken. Truncated
// only once it is known to be one.
FILE* OpenReplay(const std::string& path, const char*& why) {
  why = nullptr;
  // Read back as well: the board gets the replay so far.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    why = errno == ENXIO ? "not a regular file" : std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = "not a regular file";
  } else if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    why = std::strerror(errno);
  } else if (FILE* opened = ::fdopen(fd, "w+b")) {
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

bool RecordedSoFar(std::string& text) {
  if (file == nullptr) return false;
  // Every line is flushed: the file holds all of it. Read through our own
  // descriptor, whatever has happened to the name since.
  text.clear();
  char block[65536];
  for (off_t at = 0;;) {
    const ssize_t got = pread(fileno(file), block, sizeof block, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(block, static_cast<size_t>(got));
    at += got;
  }
}

void SetSignatureObserver(void (*observer)(std::string_view name, int32_t score)) { signatureObserver = observer; }

void SetLevelObserver(void (*observer)()) { levelObserver = observer; }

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

// Not an operation of the emulated PC: the game sees no time pass and no
// close request here.
void LevelStarted() {
  if (machine::levelObserver != nullptr) machine::levelObserver();
}

void SignatureEntered(std::string_view name, int32_t score) {
  if (machine::signatureObserver != nullptr) machine::signatureObserver(name, score);
}
