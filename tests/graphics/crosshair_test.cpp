#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "graphics/frame_buffer.h"

namespace {

constexpr uint8_t kBackdrop = 77;
constexpr uint8_t kColour = 15;

// The five shapes as the game's players know them, row 1 at the top.
const char* const kShapes[5][9] = {
    {".........", "....#....", "....#....", "...#.#...", ".##...##.", "...#.#...", "....#....", "....#....",
     "........."},
    {"....#....", "....#....", "....#....", "...###...", "####.####", "...###...", "....#....", "....#....",
     "....#...."},
    {"#..###..#", ".#.....#.", "..#...#..", "#..#.#..#", "#.......#", "#..#.#..#", "..#...#..", ".#.....#.",
     "#..###..#"},
    {"...###...", "..#.#.#..", ".#..#..#.", "#...#...#", "####.####", "#...#...#", ".#..#..#.", "..#.#.#..",
     "...###..."},
    {".#######.", "##.....##", "#.#...#.#", "#..###..#", "#..#.#..#", "#..###..#", "#.#...#.#", "##.....##",
     ".#######."},
};

std::unique_ptr<FrameBuffer> Backdrop() {
  auto page = std::make_unique<FrameBuffer>();
  std::memset(page->pixels, kBackdrop, kScreenBytes);
  return page;
}

// Every page pixel that differs from the backdrop, as "(column,row)" text.
std::string ChangedPixels(const FrameBuffer& page) {
  std::string changed;
  for (int row = 0; row < kScreenHeight; ++row)
    for (int column = 0; column < kScreenWidth; ++column)
      if (page.pixels[row * kScreenWidth + column] != kBackdrop)
        changed += "(" + std::to_string(column) + "," + std::to_string(row) + ")";
  return changed;
}

// The cells of `shape` drawn with the top-left cell at (x, y), keeping only
// those whose page position lies within the given columns and rows.
std::string ExpectedPixels(int shape, int x, int y, int firstColumn, int lastColumn, int firstRow, int lastRow) {
  std::string expected;
  for (int row = firstRow; row <= lastRow; ++row)
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const int i = row - y, j = column - x;
      if (i >= 0 && i < 9 && j >= 0 && j < 9 && kShapes[shape - 1][i][j] == '#')
        expected += "(" + std::to_string(column) + "," + std::to_string(row) + ")";
    }
  return expected;
}

class Crosshair : public testing::Test {
 protected:
  void TearDown() override { SetCrosshairShape(1); }
};

TEST_F(Crosshair, EachShapeDrawsItsCellsOverThePicture) {
  for (int shape = 1; shape <= 5; ++shape) {
    auto page = Backdrop();
    SetCrosshairShape(static_cast<uint8_t>(shape));
    ASSERT_EQ(CrosshairShape(), shape);
    DrawCrosshair(100, 50, kColour, *page);
    EXPECT_EQ(ChangedPixels(*page), ExpectedPixels(shape, 100, 50, 100, 108, 50, 58)) << "shape " << shape;
    for (int i = 0; i < 9; ++i)
      for (int j = 0; j < 9; ++j) {
        const uint8_t pixel = page->pixels[(50 + i) * kScreenWidth + 100 + j];
        EXPECT_EQ(pixel, kShapes[shape - 1][i][j] == '#' ? kColour : kBackdrop)
            << "shape " << shape << " row " << i + 1 << " column " << j + 1;
      }
    // The aiming point itself always shows the picture.
    EXPECT_EQ(page->pixels[54 * kScreenWidth + 104], kBackdrop) << "shape " << shape;
  }
}

TEST_F(Crosshair, ClipsEachCellAtThePageEdges) {
  struct Case {
    int shape;
    int16_t x, y;
    int firstColumn, lastColumn, firstRow, lastRow;  // the part inside the page
  };
  const Case cases[] = {
      {2, 315, 100, 315, 319, 100, 108},  // right edge: nothing wraps to the next row
      {2, 100, -3, 100, 108, 0, 5},       // top edge: shape rows 4..9
      {3, -4, 60, 0, 4, 60, 68},          // left edge
      {5, 200, 195, 200, 208, 195, 199},  // bottom edge
      {4, 316, 196, 316, 319, 196, 199},  // bottom-right corner
      {3, -8, -8, 0, 0, 0, 0},            // only the last cell inside
      {1, -9, 10, 0, -1, 0, -1},          // wholly outside
      {1, 320, 10, 0, -1, 0, -1},        {5, 10, 200, 0, -1, 0, -1}, {5, -32768, 32767, 0, -1, 0, -1},
  };
  for (const Case& c : cases) {
    auto page = Backdrop();
    SetCrosshairShape(static_cast<uint8_t>(c.shape));
    DrawCrosshair(c.x, c.y, kColour, *page);
    EXPECT_EQ(ChangedPixels(*page),
              ExpectedPixels(c.shape, c.x, c.y, c.firstColumn, c.lastColumn, c.firstRow, c.lastRow))
        << "shape " << c.shape << " at (" << c.x << "," << c.y << ")";
  }
}

// The level loop aims with the mouse centre in columns 7..311 and rows
// 40..195, minus 4: the whole square stays on the page.
TEST_F(Crosshair, AimingPositionsKeepTheWholeSquare) {
  const int16_t corners[][2] = {{3, 36}, {307, 36}, {3, 191}, {307, 191}};
  SetCrosshairShape(5);
  for (const auto& corner : corners) {
    auto page = Backdrop();
    DrawCrosshair(corner[0], corner[1], kColour, *page);
    const std::string changed = ChangedPixels(*page);
    EXPECT_EQ(changed, ExpectedPixels(5, corner[0], corner[1], 0, 319, 0, 199));
    std::ptrdiff_t cells = 0;
    for (const char* row : kShapes[4]) cells += std::count(row, row + 9, '#');
    EXPECT_EQ(std::count(changed.begin(), changed.end(), '('), cells) << corner[0] << "," << corner[1];
  }
}

}  // namespace
