#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "animation/animation.h"

namespace {

constexpr uint8_t kBackdrop = 250;

using Pixels = std::vector<uint8_t>;

std::unique_ptr<FrameBuffer> Backdrop() {
  auto page = std::make_unique<FrameBuffer>();
  std::memset(page->pixels, kBackdrop, kScreenBytes);
  return page;
}

uint8_t PixelAt(const FrameBuffer& page, int column, int row) { return page.pixels[row * kScreenWidth + column]; }

// Frame blocks owned by the test, put into a record as the loader would.
struct TestAnimation {
  std::vector<Pixels> blocks;
  AnimationRecord record{};

  TestAnimation(uint16_t width, uint16_t height, std::vector<Pixels> frames) : blocks(std::move(frames)) {
    record.frameCount = static_cast<uint8_t>(blocks.size());
    record.currentFrame = 1;
    record.width = width;
    record.height = height;
    for (size_t k = 0; k < blocks.size(); ++k) record.frames[k + 1] = blocks[k].data();
  }
};

// Every pixel opaque and telling its frame position apart.
Pixels Numbered(int width, int height) {
  Pixels frame(size_t(width) * height);
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j) frame[i * width + j] = static_cast<uint8_t>(1 + (i * 7 + j * 3) % 240);
  return frame;
}

TEST(AnimationDrawing, CutAtThePlayField) {
  struct Case {
    int16_t x, y;
    // The page area that shows the frame; everything else stays as it was.
    int firstColumn, lastColumn, firstRow, lastRow;
  };
  const Case cases[] = {
      {100, 100, 100, 163, 100, 139},  // wholly inside
      {300, 100, 300, 311, 100, 139},  // right edge
      {100, 30, 100, 163, 40, 69},     // top edge: frame rows 10..39
      {100, 180, 100, 163, 180, 195},  // bottom edge: frame rows 0..15
      {-10, 100, 7, 53, 100, 139},     // left edge: frame columns 17..63
      {7, 40, 7, 70, 40, 79},          // the field's top-left corner
      {248, 156, 248, 311, 156, 195},  // the field's bottom-right corner
      {-60, 0, 0, -1, 0, -1},          // nothing: left of and above the field
      {312, 100, 0, -1, 0, -1},       {100, 196, 0, -1, 0, -1},
      {100, -200, 0, -1, 0, -1},      {-57, 100, 0, -1, 0, -1},  // last column at 6
      {100, 0, 0, -1, 0, -1},                                    // last row at 39
      {32767, 32767, 0, -1, 0, -1},   {-32768, -32768, 0, -1, 0, -1},
  };
  const Pixels frame = Numbered(64, 40);
  for (const Case& c : cases) {
    TestAnimation animation(64, 40, {frame});
    auto page = Backdrop();
    SetAnimationPosition(animation.record, c.x, c.y);
    DrawAnimation(animation.record, *page);
    int wrong = 0;
    for (int row = 0; row < kScreenHeight; ++row)
      for (int column = 0; column < kScreenWidth; ++column) {
        const bool shown = column >= c.firstColumn && column <= c.lastColumn && row >= c.firstRow && row <= c.lastRow;
        const uint8_t expected = shown ? frame[(row - c.y) * 64 + (column - c.x)] : kBackdrop;
        wrong += PixelAt(*page, column, row) != expected;
      }
    EXPECT_EQ(wrong, 0) << "frame at (" << c.x << "," << c.y << ")";
  }
}

TEST(AnimationDrawing, IndexZeroIsTransparent) {
  Pixels left(16 * 4, 1), right(16 * 4, 2);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) {
      left[i * 16 + j] = 0;       // left half of the first frame
      right[i * 16 + 8 + j] = 0;  // right half of the second
    }
  TestAnimation first(16, 4, {left});
  TestAnimation second(16, 4, {right});
  auto page = Backdrop();
  SetAnimationPosition(first.record, 50, 50);
  SetAnimationPosition(second.record, 54, 50);
  DrawAnimation(first.record, *page);
  DrawAnimation(second.record, *page);
  // 54..61 show the later frame, 62..65 the first through the later one's
  // transparent half; 50..53 and 66 keep the backdrop.
  const uint8_t expected[] = {kBackdrop, kBackdrop, kBackdrop, kBackdrop, 2, 2, 2, 2,        2,
                              2,         2,         2,         1,         1, 1, 1, kBackdrop};
  for (int row = 50; row < 54; ++row)
    for (int column = 50; column <= 66; ++column)
      EXPECT_EQ(PixelAt(*page, column, row), expected[column - 50]) << "column " << column << " row " << row;
  EXPECT_EQ(PixelAt(*page, 50, 54), kBackdrop);
}

TEST(AnimationDrawing, EachDrawMovesToTheNextFrame) {
  TestAnimation animation(1, 1, {{11}, {12}, {13}});
  SetAnimationPosition(animation.record, 100, 100);
  const uint8_t seen[] = {11, 12, 13, 11, 12};
  for (uint8_t colour : seen) {
    auto page = Backdrop();
    DrawAnimation(animation.record, *page);
    EXPECT_EQ(PixelAt(*page, 100, 100), colour);
  }
  animation.record.currentFrame = 3;
  auto page = Backdrop();
  DrawAnimation(animation.record, *page);
  EXPECT_EQ(PixelAt(*page, 100, 100), 13);
  EXPECT_EQ(animation.record.currentFrame, 1);
}

TEST(AnimationDrawing, SetFrameSkipsTheLastOne) {
  struct Case {
    int frames;
    uint8_t set, current;
  };
  const Case cases[] = {{5, 5, 1}, {5, 4, 4}, {5, 1, 1}, {1, 1, 1}, {5, 6, 6}, {5, 0, 0}};
  for (const Case& c : cases) {
    TestAnimation animation(1, 1, std::vector<Pixels>(c.frames, Pixels{1}));
    SetAnimationFrame(animation.record, c.set);
    EXPECT_EQ(animation.record.currentFrame, c.current) << c.set << " of " << c.frames << " frames";
  }
}

// No frame block to read: nothing is drawn and the record stays usable.
TEST(AnimationDrawing, RecordsWithoutThatFrameDrawNothing) {
  struct Case {
    int frames;
    uint8_t current;
  };
  const Case cases[] = {{0, 1}, {0, 0}, {3, 0}, {3, 4}, {3, 101}, {3, 255}};
  for (const Case& c : cases) {
    TestAnimation animation(8, 8, std::vector<Pixels>(c.frames, Pixels(64, 5)));
    animation.record.currentFrame = c.current;
    SetAnimationPosition(animation.record, 100, 100);
    auto page = Backdrop();
    DrawAnimation(animation.record, *page);
    EXPECT_EQ(PixelAt(*page, 100, 100), kBackdrop) << c.current << " of " << c.frames;
  }
  // A frame count above what the table holds: frames past 100 are not there.
  for (uint8_t current : {101, 255}) {
    TestAnimation animation(8, 8, {Pixels(64, 5)});
    animation.record.frameCount = 255;
    animation.record.currentFrame = current;
    SetAnimationPosition(animation.record, 100, 100);
    auto page = Backdrop();
    DrawAnimation(animation.record, *page);
    EXPECT_EQ(PixelAt(*page, 100, 100), kBackdrop) << +current << " of 255 frames";
  }
  TestAnimation released(8, 8, {Pixels(64, 5)});
  released.record.frames[1] = nullptr;
  SetAnimationPosition(released.record, 100, 100);
  auto page = Backdrop();
  DrawAnimation(released.record, *page);
  EXPECT_EQ(PixelAt(*page, 100, 100), kBackdrop);
}

}  // namespace
