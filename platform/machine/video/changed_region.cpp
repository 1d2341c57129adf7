/*
 * Finds what differs between two pictures, either as one band of full-width rows or as rectangles
 * on a grid of tiles. Both compare rows with memcmp and fall back to the whole new picture when
 * the sizes do not match, so the row compares can rely on equal dimensions.
 */
#include "platform/machine/video/changed_region.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace machine {

namespace {

// Also checks that the pixel buffers hold width times height entries, which keeps the row compares
// inside them.
bool SameSize(const Picture& a, const Picture& b) {
  return a.width == b.width && a.height == b.height &&
         a.pixels.size() == static_cast<size_t>(a.width) * static_cast<size_t>(a.height) &&
         b.pixels.size() == a.pixels.size();
}

bool RowDiffers(const Picture& a, const Picture& b, int y) {
  const size_t at = static_cast<size_t>(y) * static_cast<size_t>(a.width);
  return std::memcmp(a.pixels.data() + at, b.pixels.data() + at, static_cast<size_t>(a.width)) != 0;
}

PictureRect Whole(const Picture& picture) { return {0, 0, picture.width, picture.height}; }

}  // namespace

PictureRect ChangedRows(const Picture& before, const Picture& after) {
  if (!SameSize(before, after)) return Whole(after);
  int first = 0, end = after.height;
  while (first < end && !RowDiffers(before, after, first)) ++first;
  while (end > first && !RowDiffers(before, after, end - 1)) --end;
  // Equal pictures give an empty rectangle. If only rows 3 and 7 differ, first is 3 and end is 8,
  // a band of 5 rows that includes the unchanged ones between.
  if (first == end) return {};
  return {0, first, after.width, end - first};
}

std::vector<PictureRect> ChangedRects(const Picture& before, const Picture& after, int tileWidth, int tileHeight) {
  std::vector<PictureRect> rects;
  if (!SameSize(before, after)) {
    if (after.width > 0 && after.height > 0) rects.push_back(Whole(after));
    return rects;
  }
  // A tile size below 1 would divide by zero or keep the loop over `top` from advancing.
  tileWidth = std::max(1, tileWidth);
  tileHeight = std::max(1, tileHeight);
  // Rounded up for a narrower last tile: width 320 with tiles of 50 gives 7 columns, the last 20
  // wide.
  const int columns = (after.width + tileWidth - 1) / tileWidth;
  std::vector<bool> changed(static_cast<size_t>(columns));
  size_t aboveFrom = 0;  // the runs of the row of tiles just above start here
  for (int top = 0; top < after.height; top += tileHeight) {
    const int bottom = std::min(after.height, top + tileHeight);
    std::fill(changed.begin(), changed.end(), false);
    for (int y = top; y < bottom; ++y) {
      if (!RowDiffers(before, after, y)) continue;  // most rows: one compare
      const size_t row = static_cast<size_t>(y) * static_cast<size_t>(after.width);
      for (int column = 0; column < columns; ++column) {
        // One differing row settles a tile, so its later rows need no compare.
        if (changed[static_cast<size_t>(column)]) continue;
        const int x = column * tileWidth;
        const size_t width = static_cast<size_t>(std::min(tileWidth, after.width - x));
        changed[static_cast<size_t>(column)] = std::memcmp(before.pixels.data() + row + static_cast<size_t>(x),
                                                           after.pixels.data() + row + static_cast<size_t>(x),
                                                           width) != 0;
      }
    }
    // Rectangles from here on belong to this row of tiles; the search for a run above stops before
    // them.
    const size_t rowFrom = rects.size();
    for (int column = 0; column < columns;) {
      if (!changed[static_cast<size_t>(column)]) {
        ++column;
        continue;
      }
      int end = column;
      while (end < columns && changed[static_cast<size_t>(end)]) ++end;
      const int x = column * tileWidth;
      const PictureRect run{x, top, std::min(after.width, end * tileWidth) - x, bottom - top};
      // The same run just above grows down instead.
      auto above = std::find_if(rects.begin() + static_cast<ptrdiff_t>(aboveFrom),
                                rects.begin() + static_cast<ptrdiff_t>(rowFrom), [&](const PictureRect& r) {
                                  // Only a run with the same left edge and width that ends exactly
                                  // at `top` can grow and still be a rectangle covering just
                                  // changed tiles.
                                  return r.x == run.x && r.width == run.width && r.y + r.height == top;
                                });
      if (above != rects.begin() + static_cast<ptrdiff_t>(rowFrom)) {
        above->height += run.height;
      } else {
        rects.push_back(run);
      }
      column = end;
    }
    // The next row looks from the first run that reaches down to it.
    while (aboveFrom < rects.size() && rects[aboveFrom].y + rects[aboveFrom].height != bottom) ++aboveFrom;
  }
  return rects;
}

}  // namespace machine
