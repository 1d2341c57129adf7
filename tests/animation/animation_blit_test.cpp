// The drawing loop against the plain per-pixel blit it must equal, for
// random frames, positions, clips and pages.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "animation/animation.h"

namespace {

using Pixels = std::vector<uint8_t>;

// Row by row, pixel by pixel: each pixel tested against the play field
// (columns 7..311, rows 40..195), index 0 left out.
void ReferenceBlit(const Pixels& frame, int width, int height, int x, int y, FrameBuffer& page) {
  for (int i = 0; i < height; ++i) {
    const int row = y + i;
    if (row >= 196 || row <= 39) continue;
    for (int j = 0; j < width; ++j) {
      const int column = x + j;
      if (column <= 6 || column >= 312) continue;
      const uint8_t p = frame[i * width + j];
      if (p != 0) page.pixels[row * kScreenWidth + column] = p;
    }
  }
}

struct Shape {
  int width, height;
};

TEST(AnimationBlit, EqualsThePlainBlitForEveryFramePositionAndClip) {
  std::mt19937 random(20250117);
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

  auto original = std::make_unique<FrameBuffer>();
  for (uint8_t& p : original->pixels) p = static_cast<uint8_t>(random());
  auto drawn = std::make_unique<FrameBuffer>();
  auto expected = std::make_unique<FrameBuffer>();

  // The data files' sizes, sizes either side of the vector blocks, empty
  // frames and long thin ones.
  const Shape fixed[] = {{64, 40}, {32, 20}, {0, 5},  {5, 0},  {1, 1},  {7, 3},   {8, 2},   {15, 4},
                         {16, 3},  {17, 3},  {31, 2}, {33, 2}, {65, 2}, {320, 1}, {1, 200}, {400, 2}};
  for (int trial = 0; trial < 4000; ++trial) {
    const Shape shape = trial < 2000 ? fixed[trial % std::size(fixed)] : Shape{below(90), below(60)};
    const int width = shape.width, height = shape.height;
    // Mostly around the play field's edges; now and then anywhere.
    const bool far = below(10) == 0;
    const int x = far ? below(65536) - 32768 : below(width + 340) - width - 10;
    const int y = far ? below(65536) - 32768 : below(height + 230) - height - 15;
    // From all transparent to all opaque.
    const int transparentPercent = std::array{0, 10, 50, 90, 100}[below(5)];

    constexpr int kFrames = 3;
    std::vector<Pixels> frames(kFrames, Pixels(size_t(width) * height));
    for (Pixels& frame : frames)
      for (uint8_t& p : frame) p = below(100) < transparentPercent ? 0 : static_cast<uint8_t>(1 + below(255));
    const std::vector<Pixels> framesBefore = frames;

    AnimationRecord record{};
    record.frameCount = kFrames;
    record.width = static_cast<uint16_t>(width);
    record.height = static_cast<uint16_t>(height);
    for (int k = 0; k < kFrames; ++k) record.frames[k + 1] = frames[k].data();
    // Every other trial as the loader leaves a record: drawn through the
    // boxes of the frames' opaque pixels.
    const bool boxed = trial % 2 == 1;
    if (boxed) FindFrameBoxes(record);
    const int current = 1 + below(kFrames);
    record.currentFrame = static_cast<uint8_t>(current);
    SetAnimationPosition(record, static_cast<int16_t>(x), static_cast<int16_t>(y));

    std::memcpy(drawn->pixels, original->pixels, kScreenBytes);
    std::memcpy(expected->pixels, original->pixels, kScreenBytes);
    DrawAnimation(record, *drawn);
    ReferenceBlit(frames[current - 1], width, height, x, y, *expected);

    SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << width << "x" << height << " frame " << current
                                    << " at (" << x << "," << y << ")" << (boxed ? " through the boxes" : ""));
    ASSERT_EQ(std::memcmp(drawn->pixels, expected->pixels, kScreenBytes), 0);
    ASSERT_EQ(frames, framesBefore) << "the frames themselves changed";
    ASSERT_EQ(record.currentFrame, current == kFrames ? 1 : current + 1);
  }
}

}  // namespace
