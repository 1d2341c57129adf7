#include "platform/web/page_presenter.h"

#include <algorithm>
#include <cstring>

namespace web {

namespace {

using Table = std::array<uint32_t, 256>;

// A colour as the four bytes the canvas takes, read as one number.
uint32_t Packed(const machine::Colour& colour) {
  const uint8_t bytes[4] = {colour.red, colour.green, colour.blue, 255};
  uint32_t packed;
  std::memcpy(&packed, bytes, 4);
  return packed;
}

Table PackedTable(const std::array<machine::Colour, 256>& colours) {
  Table table;
  for (size_t i = 0; i < table.size(); ++i) table[i] = Packed(colours[i]);
  return table;
}

}  // namespace

Region PagePicture::ChangedRegion(const machine::Picture& picture, const Table& after) const {
  const Region whole{0, 0, picture.width, picture.height};
  if (!valid_ || picture.width != width_ || picture.height != height_) return whole;
  const Table& before = colours_;
  const bool sameColours = before == after;
  const size_t width = static_cast<size_t>(picture.width);
  int top = picture.height, bottom = -1;
  size_t left = width, right = 0;  // right: one past the last changed column
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* was = indices_.data() + static_cast<size_t>(y) * width;
    const uint8_t* now = picture.pixels.data() + static_cast<size_t>(y) * width;
    // A pixel changed when the colour it shows did; with the same colours a
    // different index is taken as a change, which is cheaper to find.
    const auto differs = [&](size_t x) { return sameColours ? was[x] != now[x] : before[was[x]] != after[now[x]]; };
    if (sameColours && std::memcmp(was, now, width) == 0) continue;
    size_t first = 0;
    while (first < width && !differs(first)) ++first;
    if (first == width) continue;
    size_t last = width;
    while (!differs(last - 1)) --last;
    top = std::min(top, y);
    bottom = y;
    left = std::min(left, first);
    right = std::max(right, last);
  }
  if (bottom < 0) return Region{};
  return Region{static_cast<int>(left), top, static_cast<int>(right - left), bottom - top + 1};
}

Region PagePicture::Update(const machine::Picture& picture, const std::array<machine::Colour, 256>& colours) {
  const Table table = PackedTable(colours);
  const Region changed = ChangedRegion(picture, table);
  if (!valid_ || picture.width != width_ || picture.height != height_) {
    width_ = picture.width;
    height_ = picture.height;
    rgba_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
  }
  if (!changed.Empty()) {
    for (int y = changed.y; y < changed.y + changed.height; ++y) {
      const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width_);
      for (int x = changed.x; x < changed.x + changed.width; ++x) {
        const size_t at = row + static_cast<size_t>(x);
        std::memcpy(rgba_.data() + 4 * at, &table[picture.pixels[at]], 4);
      }
    }
  }
  // Every index, not only the changed rectangle's: outside it a pixel may
  // have a new index that shows the same colour, and the next comparison
  // must start from what the canvas shows.
  indices_ = picture.pixels;
  colours_ = table;
  valid_ = true;
  return changed;
}

std::vector<uint8_t> WholeRgba(const machine::Picture& picture, const std::array<machine::Colour, 256>& colours) {
  std::vector<uint8_t> rgba(picture.pixels.size() * 4);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const machine::Colour& colour = colours[picture.pixels[i]];
    rgba[4 * i] = colour.red;
    rgba[4 * i + 1] = colour.green;
    rgba[4 * i + 2] = colour.blue;
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

}  // namespace web
