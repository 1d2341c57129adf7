// A notice over the picture for a moment: what the player did or got (a
// capture started or stopped, a screenshot saved, the world rank, a replay
// being watched). Only the text, its timing and where its dots go: each
// backend draws it over what it shows, never into the emulated screen, so
// screenshots, captures and replays stay the game's own.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// How long a notice worth reading twice stays (the world rank).
constexpr int64_t kLongNoticeNs = 6'000'000'000;
// How long a notice of a few lines to be read whole stays (what a replay
// sent to the board makes public).
constexpr int64_t kReadingNoticeNs = 10'000'000'000;

class NoticeLayer {
 public:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  // `text` (UTF-8) from `nowNs` for `forNs`, in place of any notice
  // before it; while a notice to be read whole shows, it waits for that
  // one's end instead (only the latest waits) and shows for `forNs` then.
  void Show(std::string_view text, int64_t nowNs, int64_t forNs);
  // A notice no later one cuts short, in place of any before it.
  void ShowWhole(std::string_view text, int64_t nowNs, int64_t forNs);
  void Clear();
  // What shows at `nowNs` ("" for nothing); a notice whose time is over
  // is gone from then on.
  const std::string& TextAt(int64_t nowNs);
  // When what shows changes by itself (the notice ends); kNever.
  int64_t NextChangeNs() const { return text_.empty() ? kNever : untilNs_; }
  // Moves on whenever what shows changed: a backend draws anew then.
  uint64_t Version() const { return version_; }

 private:
  std::string text_;
  int64_t untilNs_ = 0;
  uint64_t version_ = 0;
  bool whole_ = false;
  std::string next_;  // waiting for the whole notice's end
  int64_t nextForNs_ = 0;
};

struct NoticeRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const NoticeRect&) const = default;
};

// The notice laid over a picture shown at `picture` (output pixels): a dark
// box near the bottom, the text (UTF-8, drawn in code page 437, '?' for
// what it lacks) in the 8x16 text font at the size of the
// game's own pixels (200 lines a picture), broken between words where it is
// wider than the picture. `box` is empty when there is nothing to draw.
struct NoticeDrawing {
  NoticeRect box;
  std::vector<NoticeRect> dots;  // the glyphs' lit pixels, white
};
NoticeDrawing LayOutNotice(std::string_view text, const NoticeRect& picture);

// The drawing into 32-bit pixels whose colour is in the low 24 bits, one
// byte a component (ARGB words, or RGBA bytes read as little-endian
// words): the box dimmed as the pause overlay dims, the dots white, the top
// byte kept. `pixels` is the output's pixel (0, 0), `pitch` in pixels.
void DrawNotice(uint32_t* pixels, int width, int height, int pitch, const NoticeDrawing& drawing);

// The component a dimmed one keeps: c * 79 / 255, as a blended black
// fill of alpha 176 leaves it.
constexpr uint32_t DimmedComponent(uint32_t c) { return c * (255 - 176) / 255; }

}  // namespace machine
