// One frame is held back until the next different one arrives, since a
// GIF frame carries its own delay: memory stays at one frame however long
// the capture runs.
#include "platform/capture/gif_capture.h"

#include <gif_lib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/numbered_file.h"

namespace capture {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
constexpr size_t kDacBytes = 768;
constexpr int64_t kNsPerCentisecond = 10000000;
constexpr uint8_t kGraphicsMode = 0x13;

struct Frame {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kPixels);
  std::array<uint8_t, kDacBytes> dac{};
  int64_t centisecond = 0;  // since the capture started, rounded
};

GifFileType* gif = nullptr;
std::string gifPath;
int64_t startNs = 0;
Frame pending;  // shown, not yet written: its delay is not known yet
Frame current;  // scratch for the screen being looked at
machine::ScreenState looked;  // the screen when last looked at
machine::ScreenState now;     // and as it is; both kept to spare a copy a frame

int64_t Centiseconds(int64_t ns) { return (ns - startNs + kNsPerCentisecond / 2) / kNsPerCentisecond; }

// The screen as shown: mode 13h as it is; the text modes drawn with the
// text font and fitted to 320x200 (every second line, 4 of 9 columns).
void Grab(Frame& frame) {
  std::memcpy(frame.dac.data(), machine::Dac(), kDacBytes);
  if (machine::Mode() == kGraphicsMode) {
    std::memcpy(frame.pixels.data(), machine::Display(), kPixels);
    return;
  }
  const machine::Picture text = machine::RenderScreen();
  for (int y = 0; y < kHeight; ++y) {
    const int fromY = y * text.height / kHeight;
    for (int x = 0; x < kWidth; ++x) {
      const int fromX = x * text.width / kWidth;
      frame.pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] =
          text.pixels[static_cast<size_t>(fromY) * static_cast<size_t>(text.width) + static_cast<size_t>(fromX)];
    }
  }
}

bool SameScreen(const Frame& a, const Frame& b) { return a.dac == b.dac && a.pixels == b.pixels; }

void ColoursOf(const Frame& frame, GifColorType* colours) {
  for (int i = 0; i < 256; ++i) {
    colours[i].Red = machine::DacTo8Bit(frame.dac[static_cast<size_t>(3 * i)]);
    colours[i].Green = machine::DacTo8Bit(frame.dac[static_cast<size_t>(3 * i + 1)]);
    colours[i].Blue = machine::DacTo8Bit(frame.dac[static_cast<size_t>(3 * i + 2)]);
  }
}

void Fail(const char* what) {
  const int code = gif != nullptr ? gif->Error : 0;
  std::fprintf(stderr, "vuro: capture %s: cannot %s (%s); the game goes on without it\n", gifPath.c_str(), what,
               GifErrorString(code));
  int ignored = 0;
  if (gif != nullptr) EGifCloseFile(gif, &ignored);
  gif = nullptr;
  machine::SetRetraceObserver(nullptr);
}

// Writes the held-back frame, shown for `delay` hundredths of a second.
bool WritePending(int64_t delay) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  control.DelayTime = static_cast<int>(std::min<int64_t>(delay, 65535));
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  GifColorType colours[256];
  ColoursOf(pending, colours);
  ColorMapObject* map = GifMakeMapObject(256, colours);
  if (map == nullptr) {
    Fail("make a colour table");
    return false;
  }
  bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, map) == GIF_OK;
  for (int y = 0; ok && y < kHeight; ++y)
    ok = EGifPutLine(gif, pending.pixels.data() + static_cast<size_t>(y) * kWidth, kWidth) == GIF_OK;
  GifFreeMapObject(map);
  if (!ok) Fail("write a frame");
  return ok;
}

// The screen at `ns`: a new frame when it differs from the one shown.
void Look(int64_t ns) {
  machine::CurrentScreen(now);
  if (now == looked) return;
  std::swap(now, looked);
  // A cursor move alone changes nothing drawn.
  Grab(current);
  if (SameScreen(current, pending)) return;
  current.centisecond = Centiseconds(ns);
  // Shown for less than half a hundredth: replaced, so the delays still
  // add up to the emulated time.
  if (current.centisecond > pending.centisecond && !WritePending(current.centisecond - pending.centisecond))
    return;
  std::swap(current, pending);
}

void OnRetrace(int64_t ns) {
  if (gif != nullptr) Look(ns);
}

}  // namespace

void Stop();

namespace {

// Takes over `fd`, a file just opened for writing.
bool StartOn(int fd, const std::string& path, std::string& error) {
  Stop();
  int code = 0;
  gif = EGifOpenFileHandle(fd, &code);
  if (gif == nullptr) {
    close(fd);
    std::remove(path.c_str());
    error = GifErrorString(code);
    return false;
  }
  gifPath = path;
  startNs = machine::Now();
  machine::CurrentScreen(looked);
  Grab(pending);
  pending.centisecond = 0;
  EGifSetGifVersion(gif, true);
  GifColorType colours[256];
  ColoursOf(pending, colours);
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool ok = map != nullptr && EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map) == GIF_OK;
  GifFreeMapObject(map);
  // Played in a loop, as animated GIFs are.
  static const GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoopForever[] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif, sizeof kNetscape, kNetscape) == GIF_OK &&
       EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever) == GIF_OK &&
       EGifPutExtensionTrailer(gif) == GIF_OK;
  if (!ok) {
    error = GifErrorString(gif->Error);
    EGifCloseFile(gif, &code);
    gif = nullptr;
    std::remove(path.c_str());
    return false;
  }
  machine::SetRetraceObserver(OnRetrace);
  machine::AtProgramEnd(Stop);
  return true;
}

}  // namespace

void Stop() {
  if (gif == nullptr) return;
  const int64_t endNs = machine::Now();
  // What the program left on the screen last, though no retrace showed it.
  Look(endNs);
  if (gif == nullptr) return;
  const int64_t delay = std::max<int64_t>(1, Centiseconds(endNs) - pending.centisecond);
  if (!WritePending(delay)) return;
  machine::SetRetraceObserver(nullptr);
  int code = 0;
  if (EGifCloseFile(gif, &code) != GIF_OK) {
    gif = nullptr;
    std::fprintf(stderr, "vuro: capture %s: cannot finish the file (%s)\n", gifPath.c_str(), GifErrorString(code));
  }
  gif = nullptr;
}

bool Active() { return gif != nullptr; }

bool Start(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  return StartOn(fd, path, error);
}

std::string StartNumbered(std::string& error) {
  std::string name;
  const int fd = machine::CreateNumberedFile("gif", name, error);
  if (fd < 0) return {};
  if (!StartOn(fd, machine::NumberedFilePath(name), error)) {
    error = name + ": " + error;
    return {};
  }
  return name;
}

}  // namespace capture
