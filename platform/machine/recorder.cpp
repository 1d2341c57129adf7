#include "platform/machine/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"

namespace machine {

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kLongestWaitMs = 999999999;  // nine digits

FILE* file = nullptr;
std::string filePath;
void (*signatureObserver)(std::string_view name, int32_t score) = nullptr;
int64_t cursorMs = 0;  // where the script's time cursor stands

void GiveUp(int error) {
  std::fprintf(stderr, "vuro: VURO_RECORD: cannot write %s (%s); the game goes on without the replay\n",
               filePath.c_str(), std::strerror(error));
  if (file != nullptr) std::fclose(file);
  file = nullptr;
}

void Write(const std::string& text) {
  if (std::fputs(text.c_str(), file) < 0 || std::fflush(file) != 0) GiveUp(errno);
}

}  // namespace

void StartRecording(const std::string& path, const std::string& header) {
  StopRecording();
  filePath = path;
  cursorMs = 0;
  // Read back as well: the world table gets the replay so far.
  file = std::fopen(path.c_str(), "w+b");
  if (file == nullptr) {
    GiveUp(errno);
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
void SignatureEntered(std::string_view name, int32_t score) {
  if (machine::signatureObserver != nullptr) machine::signatureObserver(name, score);
}
