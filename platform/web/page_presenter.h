// The canvas's picture, kept between presents, so that a present sends the
// page only the rectangle that changed. No host calls: the backend hands the
// rectangle to the canvas.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine/machine.h"

namespace web {

struct Region {
  int x = 0, y = 0, width = 0, height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
  bool operator==(const Region&) const = default;
};

class PagePicture {
 public:
  // Takes the screen as the canvas is to show it and returns the rectangle
  // of pixels whose colour differs from what it showed (everything on the
  // first picture or a new size; nothing when the picture is the same).
  // Rgba() then holds the whole new picture.
  Region Update(const machine::Picture& picture, const std::array<machine::Colour, 256>& colours);
  // The next Update redraws everything (the canvas was cleared or replaced).
  void Forget() { valid_ = false; }

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Width() * Height() pixels of red, green, blue and 255.
  const uint8_t* Rgba() const { return rgba_.data(); }

 private:
  // `colours` as the canvas's bytes, read as one number each.
  Region ChangedRegion(const machine::Picture& picture, const std::array<uint32_t, 256>& colours) const;

  bool valid_ = false;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> indices_;
  std::array<uint32_t, 256> colours_{};  // as the canvas's bytes, read as one number
  std::vector<uint8_t> rgba_;
};

// `picture` in `colours` as a whole RGBA picture, as the canvas shows it.
std::vector<uint8_t> WholeRgba(const machine::Picture& picture, const std::array<machine::Colour, 256>& colours);

}  // namespace web
