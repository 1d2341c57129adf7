// The emulated screen as the window's pixels, drawn on the CPU: colours
// through the palette, the whole-factor enlargement, and the last step to
// the picture's size in the window, linear or nearest. The arithmetic is
// that of SDL's software renderer on x86 (the 7-bit bilinear weights of
// its SSE stretch, its nearest sampling), so that a part drawn here is the
// same to the bit as the renderer's picture of the whole. No SDL in here.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/video/changed_region.h"
#include "platform/sdl/scaling.h"

namespace sdl {

using Palette = std::array<uint32_t, 256>;  // ARGB8888

class FrameScaler {
 public:
  // A `width` x `height` picture, enlarged `fx` x `fy`, then shown
  // `targetWidth` x `targetHeight`.
  void SetLayout(int width, int height, int fx, int fy, int targetWidth, int targetHeight, bool linear);
  bool Matches(int width, int height, int fx, int fy, int targetWidth, int targetHeight, bool linear) const;
  int TargetWidth() const { return targetWidth_; }
  int TargetHeight() const { return targetHeight_; }

  // The part of the target that pixels `changed` of the picture reach
  // (the linear step blends each output pixel from two neighbours).
  Rect Reach(const machine::PictureRect& changed) const;
  // Draws `part` of the target (its coordinates) into `pixels`, where the
  // target's top left pixel is; `pitch` in bytes. ARGB8888.
  void Draw(const machine::Picture& picture, const Palette& palette, const Rect& part, uint8_t* pixels, int pitch);
  // Brings `pixels`, which hold the last update's picture, to `picture`:
  // all of it when `whole`, after a new layout, or when the palette or the
  // picture's size changed; otherwise only what the pixels that differ
  // reach, found tile by tile. The parts drawn (in each changed tile, the
  // hull of what it drew), in the target's coordinates; none when nothing
  // changed.
  std::vector<Rect> Update(const machine::Picture& picture, const Palette& palette, bool whole, uint8_t* pixels,
                           int pitch);
  // The same where the caller keeps what `pixels` hold (`before` in its
  // colours `beforePalette`; null: unknown, drawn whole): nothing copied.
  std::vector<Rect> UpdateFrom(const machine::Picture* before, const Palette* beforePalette,
                               const machine::Picture& picture, const Palette& palette, bool whole, uint8_t* pixels,
                               int pitch);

 private:
  // For one output row or column: the picture's two pixels it blends and
  // the weight of the second, 0..128 (0 also when both are the same).
  struct Tap {
    int first = 0, second = 0, weight = 0;
  };
  static std::vector<Tap> Taps(int size, int factor, int target, bool linear);
  static std::vector<std::pair<int, int>> Reaches(const std::vector<Tap>& taps, int size);
  // The target ones that picture columns or rows from..to reach.
  static std::pair<int, int> Span(const std::vector<std::pair<int, int>>& reaches, int from, int to);
  // For each picture row from `top`: the target columns that its changed
  // pixels reach (first == second: none changed).
  struct ChangedColumns {
    int top = 0;
    std::vector<std::pair<int, int>> reach;
  };
  // Draws what the pixels of `changed` that differ from `before` reach;
  // the part drawn.
  Rect DrawChanged(const machine::Picture& before, const machine::Picture& picture, const Palette& palette,
                   const machine::PictureRect& changed, uint8_t* pixels, int pitch);
  // One picture row's colours blended across, kept as the 16-bit sums
  // before the vertical step: (c0 * (128 - w) + c1 * w) per component.
  // Both fill columns from..to of a line that starts at column x0 and is
  // made x1 - x0 long.
  void SumRow(const machine::Picture& picture, const Palette& palette, int row, int x0, int x1, int from, int to,
              std::vector<uint16_t>& sums) const;
  // Where no column blends two pixels (whole factors across, or nearest):
  // one picture row's colours, one a target column.
  void ColourRow(const machine::Picture& picture, const Palette& palette, int row, int x0, int x1, int from, int to,
                 std::vector<uint32_t>& colours) const;
  // Target rows y0..y1, columns x0..x1; where `changed` is given, only
  // the columns of each row that read a changed pixel.
  void DrawBlendedRows(const machine::Picture& picture, const Palette& palette, int x0, int x1, int y0, int y1,
                       uint8_t* pixels, int pitch, const ChangedColumns* changed);
  void DrawPlainRows(const machine::Picture& picture, const Palette& palette, int x0, int x1, int y0, int y1,
                     uint8_t* pixels, int pitch, const ChangedColumns* changed);

  // Compared in tiles of this many of the picture's pixels: small enough
  // that the targets flying over the backdrop leave most of it out, large
  // enough that a frame is a few dozen rectangles.
  static constexpr int kTileWidth = 8, kTileHeight = 8;

  int width_ = 0, height_ = 0, fx_ = 0, fy_ = 0;
  int targetWidth_ = 0, targetHeight_ = 0;
  bool linear_ = false;
  std::vector<Tap> columns_, rows_;
  // For each picture column and row: the first target one that reads it
  // and one past the last (equal when none does).
  std::vector<std::pair<int, int>> columnReach_, rowReach_;
  bool columnsPlain_ = false;  // no column blends two pixels
  ChangedColumns changedColumns_;
  std::vector<uint16_t> upper_, lower_;                // the sums of the two rows an output row blends
  std::vector<uint32_t> upperColours_, lowerColours_;  // or their colours, where no column blends
  // Update's own copy of the last update's picture, when it is in place.
  bool drawn_ = false;
  machine::Picture last_;
  Palette lastPalette_{};
};

}  // namespace sdl
