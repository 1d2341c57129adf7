// A frame is written as the rectangle that changed since the frame before:
// a GIF keeps what a frame does not cover, and the pixels inside it that
// did not change are made transparent where that comes out smaller. One
// frame is held back until the next different one arrives, since a GIF
// frame carries its own delay: memory stays at a few screens however long
// the capture runs.
#include "platform/capture/gif_capture.h"
#include "platform/capture/gif_lzw.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/files/numbered_file.h"
#include "platform/machine/machine.h"
#include "platform/platform.h"

namespace capture {

namespace {

constexpr int kWidth = kScreenWidth;
constexpr int kHeight = kScreenHeight;
constexpr size_t kPixels = kScreenBytes;
using machine::kDacBytes;
constexpr int64_t kNsPerCentisecond = 10000000;
// "GIF89a" and the logical screen descriptor; the global colour table follows.
constexpr off_t kGlobalTableAt = 13;
constexpr size_t kFlushBytes = 1 << 16;

struct Frame {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kPixels);
  std::array<uint8_t, kDacBytes> dac{};
  bool graphics = false;
  int64_t centisecond = 0;  // since the capture started, rounded
};

// Columns left..right-1, rows top..bottom-1.
struct Area {
  int left = kWidth, top = kHeight, right = 0, bottom = 0;
  bool Empty() const { return left >= right; }
};

GifFileType* gif = nullptr;
int file = -1;
std::string gifPath;
int writeError = 0;                            // errno of a failed write; 0: giflib's error, if any
std::vector<GifByteType> unwritten;            // the file's next bytes
std::vector<GifByteType>* sink = &unwritten;   // where giflib's output goes
std::vector<GifByteType> smallest, candidate;  // a frame's image data: the best so far, the next way
std::vector<GifByteType> pixels;               // the rectangle's, as written
// The game's palette, once two graphics frames in a row have shown it, is
// the global colour table: frames under it carry no table of their own.
bool globalSettled = false;
bool globalTried = false;
std::array<uint8_t, kDacBytes> global{};
ColorMapObject* colourMap = nullptr;  // a frame's own table

int retracesPerFrame = 1;
int64_t startNs = 0;
Frame shown;  // the last frame written: what a viewer shows now
bool anyShown = false;
std::vector<uint8_t> changed = std::vector<uint8_t>(kPixels);  // shown -> pending
Frame pending;                                                 // shown, not yet written: its delay is not known yet
Frame current;                                                 // scratch for the screen being looked at
uint64_t looked = 0;                                           // the screen's version when last looked at
// Every other retrace: the screen at a skipped one, which the next retrace
// shows too when the clock passed both in one move.
Frame held;
uint64_t heldVersion = 0;
bool holding = false;
int64_t heldNs = 0;

int64_t Centiseconds(int64_t ns) { return (ns - startNs + kNsPerCentisecond / 2) / kNsPerCentisecond; }

// The screen as shown: mode 13h as it is; the text modes drawn with the
// text font and fitted to 320x200 (every second line, 4 of 9 columns).
void Grab(Frame& frame) {
  std::memcpy(frame.dac.data(), machine::Dac(), kDacBytes);
  frame.graphics = machine::Mode() == kGraphicsMode;
  if (frame.graphics) {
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

void ColoursOf(const std::array<uint8_t, kDacBytes>& dac, GifColorType* colours) {
  const std::array<machine::Colour, 256> table = machine::Colours(dac.data());
  for (size_t i = 0; i < table.size(); ++i) colours[i] = {table[i].red, table[i].green, table[i].blue};
}

int Output(GifFileType*, const GifByteType* bytes, int count) {
  sink->insert(sink->end(), bytes, bytes + count);
  return count;
}

bool Flush() {
  size_t done = 0;
  while (done < unwritten.size()) {
    const ssize_t wrote = write(file, unwritten.data() + done, unwritten.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      writeError = wrote < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  unwritten.clear();
  return true;
}

void CloseFile() {
  if (file >= 0) close(file);
  file = -1;
}

void Fail(const char* what) {
  sink = &unwritten;
  const std::string why = writeError != 0 ? std::strerror(writeError) : GifErrorString(gif != nullptr ? gif->Error : 0);
  std::fprintf(stderr, "vuro: capture %s: cannot %s (%s); the game goes on without it\n", gifPath.c_str(), what,
               why.c_str());
  int ignored = 0;
  if (gif != nullptr) EGifCloseFile(gif, &ignored);
  gif = nullptr;
  if (writeError == 0) Flush();  // what was written still plays
  CloseFile();
  machine::SetRetraceObserver(nullptr);
}

// Puts `dac` into the header as the global colour table. A file that
// cannot be written there (a pipe) keeps a table in every frame.
void SettleGlobalTable(const std::array<uint8_t, kDacBytes>& dac) {
  globalTried = true;
  GifColorType colours[256];
  ColoursOf(dac, colours);
  GifByteType bytes[kDacBytes];
  for (size_t i = 0; i < 256; ++i) {
    bytes[3 * i] = colours[i].Red;
    bytes[3 * i + 1] = colours[i].Green;
    bytes[3 * i + 2] = colours[i].Blue;
  }
  if (pwrite(file, bytes, kDacBytes, kGlobalTableAt) != static_cast<ssize_t>(kDacBytes)) return;
  global = dac;
  globalSettled = true;
}

// The pixels a viewer must draw anew for `pending`: another index, or the
// same index under another colour. Their box, and in `used` the indices
// they show.
Area ChangedArea(std::array<bool, 256>& used) {
  std::array<bool, 256> recoloured{};
  for (size_t i = 0; i < 256; ++i)
    recoloured[i] = !anyShown || std::memcmp(&shown.dac[3 * i], &pending.dac[3 * i], 3) != 0;
  Area area;
  for (int y = 0; y < kHeight; ++y) {
    const size_t at = static_cast<size_t>(y) * kWidth;
    const uint8_t* before = shown.pixels.data() + at;
    const uint8_t* after = pending.pixels.data() + at;
    int first = kWidth, last = -1;
    for (int x = 0; x < kWidth; ++x) {
      const bool differs = !anyShown || before[x] != after[x] || recoloured[after[x]];
      changed[at + static_cast<size_t>(x)] = differs;
      if (!differs) continue;
      used[after[x]] = true;
      first = std::min(first, x);
      last = x;
    }
    if (last < 0) continue;
    area.left = std::min(area.left, first);
    area.right = std::max(area.right, last + 1);
    area.top = std::min(area.top, y);
    area.bottom = y + 1;
  }
  return area;
}

// How the pixels inside the rectangle that did not change are written.
enum class Unchanged {
  kThemselves,
  kTransparent,
  // Transparent, but for gaps of fewer than kShortGap pixels between
  // changed ones in a row: such a gap as transparent ends the strings on
  // both sides of it; as itself it mostly goes into them.
  kTransparentUnlessShort,
};
constexpr int kShortGap = 4;

// `pending`'s `area` as image data into `into`, its unchanged pixels as
// `transparentIndex` where `how` says so; false when that takes more than
// `limit` bytes.
bool EncodeArea(std::vector<GifByteType>& into, const Area& area, int transparentIndex, Unchanged how, size_t limit) {
  const int width = area.right - area.left;
  pixels.clear();
  for (int y = area.top; y < area.bottom; ++y) {
    const size_t at = static_cast<size_t>(y) * kWidth + static_cast<size_t>(area.left);
    int lastChanged = -1;
    for (int x = 0; x < width; ++x) {
      const size_t here = at + static_cast<size_t>(x);
      const bool keep = how == Unchanged::kThemselves || changed[here] != 0;
      pixels.push_back(keep ? pending.pixels[here] : static_cast<GifByteType>(transparentIndex));
      if (how != Unchanged::kTransparentUnlessShort || changed[here] == 0) continue;
      if (lastChanged >= 0 && x - lastChanged - 1 < kShortGap)
        for (int gap = lastChanged + 1; gap < x; ++gap)
          pixels[pixels.size() - static_cast<size_t>(x - gap) - 1] = pending.pixels[at + static_cast<size_t>(gap)];
      lastChanged = x;
    }
  }
  into.clear();
  return EncodeLzw(pixels.data(), pixels.size(), into, limit);
}

// The frame's extension and image descriptor, then `data` from EncodeArea;
// `map` null: the global table.
bool PutFrame(const Area& area, int transparentIndex, int delay, const ColorMapObject* map,
              const std::vector<GifByteType>& data) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.TransparentColor = transparentIndex;
  control.DelayTime = delay;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  // giflib forgets, without freeing it, the table of the image before when
  // this one has none.
  if (map == nullptr && gif->Image.ColorMap != nullptr) {
    GifFreeMapObject(gif->Image.ColorMap);
    gif->Image.ColorMap = nullptr;
  }
  bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
            EGifPutImageDesc(gif, area.left, area.top, area.right - area.left, area.bottom - area.top, false, map) ==
                GIF_OK;
  for (size_t at = 0; ok && at < data.size(); at += size_t{data[at]} + 1)
    ok = EGifPutCodeNext(gif, &data[at]) == GIF_OK;
  return ok && EGifPutCodeNext(gif, nullptr) == GIF_OK;
}

// Writes the held-back frame, shown for `delay` hundredths of a second.
// `pending` and `shown` trade places: `shown` is then what was written.
bool WritePending(int64_t delay) {
  std::array<bool, 256> used{};
  Area area = ChangedArea(used);
  // Only colours no pixel shows changed: one pixel carries the new table.
  if (area.Empty()) area = {0, 0, 1, 1};
  if (!globalTried && anyShown && shown.graphics && pending.graphics && shown.dac == pending.dac)
    SettleGlobalTable(pending.dac);
  const bool ownTable = !globalSettled || pending.dac != global;
  if (ownTable) ColoursOf(pending.dac, colourMap->Colors);
  // Any index no changed pixel shows can stand for "as before".
  int clear = NO_TRANSPARENT_COLOR;
  for (int i = 0; anyShown && i < 256 && clear == NO_TRANSPARENT_COLOR; ++i)
    if (!used[static_cast<size_t>(i)]) clear = i;
  const int hundredths = static_cast<int>(std::min<int64_t>(delay, 65535));
  const ColorMapObject* map = ownTable ? colourMap : nullptr;
  // Each way of writing the unchanged pixels, the smallest kept; the one
  // that mostly wins first, so the others stop as soon as they lose.
  int smallestClear = NO_TRANSPARENT_COLOR;
  if (clear != NO_TRANSPARENT_COLOR) {
    EncodeArea(smallest, area, clear, Unchanged::kTransparentUnlessShort, SIZE_MAX);
    smallestClear = clear;
    if (EncodeArea(candidate, area, clear, Unchanged::kTransparent, smallest.size() - 1))
      std::swap(candidate, smallest);
    if (EncodeArea(candidate, area, clear, Unchanged::kThemselves, smallest.size() - 1)) {
      std::swap(candidate, smallest);
      smallestClear = NO_TRANSPARENT_COLOR;
    }
  } else {
    EncodeArea(smallest, area, clear, Unchanged::kThemselves, SIZE_MAX);
  }
  if (!PutFrame(area, smallestClear, hundredths, map, smallest)) {
    Fail("write a frame");
    return false;
  }
  if (unwritten.size() >= kFlushBytes && !Flush()) {
    Fail("write a frame");
    return false;
  }
  std::swap(shown, pending);
  anyShown = true;
  return true;
}

// `frame`, the screen at `ns`: the next frame when it differs from the one
// held back.
void Offer(Frame& frame, int64_t ns) {
  if (SameScreen(frame, pending)) return;
  frame.centisecond = Centiseconds(ns);
  // Shown for less than half a hundredth: replaced, so the delays still
  // add up to the emulated time.
  if (frame.centisecond > pending.centisecond && !WritePending(frame.centisecond - pending.centisecond)) return;
  std::swap(frame, pending);
}

// The screen at `ns`.
void Look(int64_t ns) {
  // A cursor move alone changes nothing drawn, and is caught by Offer.
  const uint64_t version = machine::ScreenVersion();
  if (version == looked) return;
  looked = version;
  Grab(current);
  Offer(current, ns);
}

// A skipped retrace's screen, kept in case it lasts to the next retrace.
void Hold(int64_t ns) {
  heldVersion = machine::ScreenVersion();
  holding = heldVersion != looked;
  if (!holding) return;
  Grab(held);
  heldNs = ns;
}

// The held screen at the retrace after it, when that came before `ns`: the
// clock then passed both in one move, which left the screen as it was.
void ShowHeld(int64_t ns) {
  if (!holding) return;
  holding = false;
  const int64_t next = machine::NextRetraceStart(heldNs + 1);
  if (next >= ns) return;
  looked = heldVersion;
  Offer(held, next);
}

void OnRetrace(int64_t ns) {
  if (gif == nullptr) return;
  if (retracesPerFrame == 1) {
    Look(ns);
    return;
  }
  ShowHeld(ns);
  if (gif == nullptr) return;
  if (machine::VgaFrameAt(ns) % retracesPerFrame == 0) {
    Look(ns);
  } else {
    Hold(ns);
  }
}

}  // namespace

void Stop();

namespace {

// Takes over `fd`, a file just opened for writing.
bool StartOn(int fd, const std::string& path, std::string& error) {
  Stop();
  int code = 0;
  gif = EGifOpen(nullptr, Output, &code);
  if (colourMap == nullptr) colourMap = GifMakeMapObject(256, nullptr);
  if (gif == nullptr || colourMap == nullptr) {
    if (gif != nullptr) EGifCloseFile(gif, &code);
    gif = nullptr;
    close(fd);
    std::remove(path.c_str());
    error = GifErrorString(code);
    return false;
  }
  file = fd;
  gifPath = path;
  writeError = 0;
  unwritten.clear();
  sink = &unwritten;
  globalSettled = globalTried = false;
  anyShown = false;
  holding = false;
  startNs = machine::Now();
  looked = machine::ScreenVersion();
  Grab(pending);
  pending.centisecond = 0;
  EGifSetGifVersion(gif, true);
  ColoursOf(pending.dac, colourMap->Colors);
  bool ok = EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, colourMap) == GIF_OK;
  // Played in a loop, as animated GIFs are.
  static const GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoopForever[] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif, sizeof kNetscape, kNetscape) == GIF_OK &&
       EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever) == GIF_OK &&
       EGifPutExtensionTrailer(gif) == GIF_OK;
  const bool removable = !ok;
  ok = ok && Flush();
  if (!ok) {
    error = writeError != 0 ? std::strerror(writeError) : GifErrorString(gif->Error);
    EGifCloseFile(gif, &code);
    gif = nullptr;
    CloseFile();
    // What takes no bytes is left alone: it may be a device.
    if (removable) std::remove(path.c_str());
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
  ShowHeld(endNs + 1);
  // What the program left on the screen last, though no retrace showed it.
  if (gif != nullptr) Look(endNs);
  if (gif == nullptr) return;
  // A last screen that replaced, within half a hundredth, a change back to
  // the frame before is that frame going on; it is never shown for 0.
  if ((!anyShown || !SameScreen(pending, shown)) &&
      !WritePending(std::max<int64_t>(1, Centiseconds(endNs) - pending.centisecond)))
    return;
  machine::SetRetraceObserver(nullptr);
  int code = 0;
  const bool closed = EGifCloseFile(gif, &code) == GIF_OK;
  gif = nullptr;
  if (!closed || !Flush())
    std::fprintf(stderr, "vuro: capture %s: cannot finish the file (%s)\n", gifPath.c_str(),
                 writeError != 0 ? std::strerror(writeError) : GifErrorString(code));
  CloseFile();
}

bool Active() { return gif != nullptr; }

void SetFramesPerSecond(int framesPerSecond) { retracesPerFrame = framesPerSecond == 35 ? 2 : 1; }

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
