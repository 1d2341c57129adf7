#include "platform/capture/capture_span.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/capture/gif_capture.h"
#include "platform/machine/machine.h"

namespace capture {

namespace {

std::string clipPath;
std::optional<int64_t> clipToNs;
bool waiting = false;    // the clip's start is still to come
bool madeEmpty = false;  // the check at the start created the file

void StopAtEnd() { Stop(); }

void StartNow() {
  waiting = false;
  std::string error;
  if (!Start(clipPath, error)) {
    std::fprintf(stderr, "vuro: VURO_CAPTURE: cannot write %s (%s); the game goes on without it\n", clipPath.c_str(),
                 error.c_str());
    return;
  }
  if (clipToNs) machine::SetMomentObserver(*clipToNs, StopAtEnd);
}

// The program ended before the clip began: nothing was shown to keep.
void EndedBeforeStart() {
  if (!waiting) return;
  waiting = false;
  std::fprintf(stderr, "vuro: VURO_CAPTURE: the program ended before VURO_CAPTURE_FROM; no capture written\n");
  if (madeEmpty) std::remove(clipPath.c_str());
}

}  // namespace

bool StartSpan(const std::string& path, std::optional<int64_t> fromNs, std::optional<int64_t> toNs,
               std::string& error) {
  clipPath = path;
  clipToNs = toNs;
  waiting = false;
  if (!fromNs || *fromNs <= machine::Now()) {
    if (!Start(path, error)) return false;
    if (toNs) machine::SetMomentObserver(*toNs, StopAtEnd);
    return true;
  }
  // Said now, not half a game later; a file there (a pipe, say) is not
  // opened before the clip begins.
  madeEmpty = false;
  if (access(path.c_str(), F_OK) == 0) {
    if (access(path.c_str(), W_OK) != 0) {
      error = std::strerror(errno);
      return false;
    }
  } else {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = std::strerror(errno);
      return false;
    }
    close(fd);
    madeEmpty = true;
  }
  waiting = true;
  machine::SetMomentObserver(*fromNs, StartNow);
  machine::AtProgramEnd(EndedBeforeStart);
  return true;
}

}  // namespace capture
