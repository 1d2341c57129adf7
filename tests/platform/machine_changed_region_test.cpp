// The changed parts of two pictures: rows, and tiles joined into runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "platform/machine/video/changed_region.h"

namespace {

using machine::ChangedRects;
using machine::ChangedRows;
using machine::Picture;
using machine::PictureRect;

Picture Blank(int width, int height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 7);
  return picture;
}

// The picture is taken by value, so the caller's stays as it was. Flipping all bits always changes
// a pixel, but a pixel listed twice would flip back, so the lists must not repeat one.
Picture With(Picture picture, const std::vector<std::pair<int, int>>& changed) {
  for (const auto& [x, y] : changed) picture.pixels[static_cast<size_t>(y * picture.width + x)] ^= 0xFF;
  return picture;
}

struct Case {
  const char* name;
  std::vector<std::pair<int, int>> changed;  // pixels of a 320x200 picture, tiles of 24x16
  // Spans the full picture width from the first changed row to the last; all zero when nothing
  // changed.
  PictureRect rows;
  // Compared as a list, so the order counts too: from the top down, and from left to right within
  // a row of tiles.
  std::vector<PictureRect> rects;
};

// A changed pixel marks its whole tile: (30, 20) lies in column 30 / 24 = 1 and row 20 / 16 = 1,
// which gives the tile at (24, 16). Runs in successive tile rows merge only when they cover the
// same columns.
const Case kCases[] = {
    {"nothing", {}, {}, {}},
    {"one pixel", {{30, 20}}, {0, 20, 320, 1}, {{24, 16, 24, 16}}},
    // 320 and 200 are no multiples of the tile: the last ones are cut.
    {"the last pixel", {{319, 199}}, {0, 199, 320, 1}, {{312, 192, 8, 8}}},
    {"the first pixel", {{0, 0}}, {0, 0, 320, 1}, {{0, 0, 24, 16}}},
    {"neighbouring tiles join", {{23, 5}, {24, 5}}, {0, 5, 320, 1}, {{0, 0, 48, 16}}},
    {"apart in one row of tiles", {{0, 5}, {100, 10}}, {0, 5, 320, 6}, {{0, 0, 24, 16}, {96, 0, 24, 16}}},
    {"the same run below grows down", {{30, 0}, {30, 20}, {30, 40}}, {0, 0, 320, 41}, {{24, 0, 24, 48}}},
    {"a wider run below does not", {{30, 0}, {30, 20}, {50, 20}}, {0, 0, 320, 21}, {{24, 0, 24, 16}, {24, 16, 48, 16}}},
    {"a run under a gap starts anew", {{30, 0}, {30, 40}}, {0, 0, 320, 41}, {{24, 0, 24, 16}, {24, 32, 24, 16}}},
    {"first and last rows", {{5, 0}, {5, 199}}, {0, 0, 320, 200}, {{0, 0, 24, 16}, {0, 192, 24, 8}}},
};

TEST(ChangedRegion, RowsAndRectsOfKnownChanges) {
  const Picture before = Blank(320, 200);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Picture after = With(before, c.changed);
    EXPECT_EQ(ChangedRows(before, after), c.rows);
    EXPECT_EQ(ChangedRects(before, after, 24, 16), c.rects);
  }
}

TEST(ChangedRegion, AnotherSizeIsAChangeOfEverything) {
  const Picture graphics = Blank(320, 200), text = Blank(720, 400);
  // When the sizes differ the result covers the whole second picture, not the first, and the tile
  // size plays no part.
  EXPECT_EQ(ChangedRows(graphics, text), (PictureRect{0, 0, 720, 400}));
  EXPECT_EQ(ChangedRects(graphics, text, 16, 16), (std::vector<PictureRect>{{0, 0, 720, 400}}));
  // Nothing shown before (the first frame) is another size too.
  EXPECT_EQ(ChangedRects(Picture{}, graphics, 16, 16), (std::vector<PictureRect>{{0, 0, 320, 200}}));
}

// Every changed pixel lies in a rectangle, every tile inside a rectangle
// holds a change, and no two rectangles overlap.
TEST(ChangedRegion, RectsCoverTheChangedTilesOnly) {
  // The fixed seed gives the same 200 rounds on every run, so a round number in a failure message
  // can be reproduced.
  std::mt19937 random(23);
  for (int round = 0; round < 200; ++round) {
    const int width = 1 + static_cast<int>(random() % 80), height = 1 + static_cast<int>(random() % 60);
    // Tiles seldom divide the picture evenly and may even be larger than it, which exercises the
    // cut tiles at the right and bottom edges.
    const int tileWidth = 1 + static_cast<int>(random() % 12), tileHeight = 1 + static_cast<int>(random() % 12);
    const Picture before = Blank(width, height);
    std::vector<std::pair<int, int>> changed;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i)
      changed.emplace_back(static_cast<int>(random() % static_cast<unsigned>(width)),
                           static_cast<int>(random() % static_cast<unsigned>(height)));
    Picture after = before;
    // Set to a fixed value instead of flipped, because the random list may name a pixel twice; 9
    // differs from the blank 7 however often it is written.
    for (const auto& [x, y] : changed) after.pixels[static_cast<size_t>(y * width + x)] = 9;
    const std::vector<PictureRect> rects = ChangedRects(before, after, tileWidth, tileHeight);
    // Counts how many rectangles cover each pixel: a changed one must have exactly one, any other
    // at most one.
    std::vector<int> cover(static_cast<size_t>(width * height), 0);
    for (const PictureRect& r : rects) {
      ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= width &&
                  r.y + r.height <= height);
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) ++cover[static_cast<size_t>(y * width + x)];
      // Stepping from the rectangle's corner visits its tiles one by one, as rectangles begin on
      // tile edges. A cut tile reaches past the picture here, which is harmless since changed
      // pixels lie inside it.
      for (int ty = r.y; ty < r.y + r.height; ty += tileHeight)
        for (int tx = r.x; tx < r.x + r.width; tx += tileWidth) {
          bool holds = false;
          for (const auto& [x, y] : changed)
            holds = holds || (x >= tx && x < tx + tileWidth && y >= ty && y < ty + tileHeight);
          EXPECT_TRUE(holds) << "round " << round << ": tile at " << tx << "," << ty << " unchanged";
        }
    }
    for (const auto& [x, y] : changed) EXPECT_EQ(cover[static_cast<size_t>(y * width + x)], 1) << "round " << round;
    for (int value : cover) ASSERT_LE(value, 1) << "round " << round;
    const PictureRect rows = ChangedRows(before, after);
    for (const auto& [x, y] : changed) EXPECT_TRUE(y >= rows.y && y < rows.y + rows.height);
    // No height must mean no change and the reverse; the random count may be zero, so both sides
    // are tested.
    EXPECT_EQ(rows.height == 0, changed.empty());
  }
}

}  // namespace
