// The notice over the picture: how long it shows, where its box and dots
// go, and what drawing it does to the pixels under it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine/notice_layer.h"

namespace {

using machine::NoticeDrawing;
using machine::NoticeLayer;
using machine::NoticeRect;

constexpr int64_t kSecond = 1'000'000'000;

TEST(NoticeLayer, ShowsForItsTimeAndANewNoticeTakesThePlaceOfTheOldOne) {
  NoticeLayer layer;
  EXPECT_EQ(layer.TextAt(0), "");
  EXPECT_EQ(layer.NextChangeNs(), NoticeLayer::kNever);
  const uint64_t before = layer.Version();
  layer.Show("saved vuro0001.png", 10 * kSecond, 2 * kSecond);
  EXPECT_NE(layer.Version(), before);
  EXPECT_EQ(layer.NextChangeNs(), 12 * kSecond);
  EXPECT_EQ(layer.TextAt(12 * kSecond - 1), "saved vuro0001.png");
  layer.Show("world rank 3 of 40", 11 * kSecond, 6 * kSecond);
  EXPECT_EQ(layer.TextAt(13 * kSecond), "world rank 3 of 40");
  const uint64_t shown = layer.Version();
  EXPECT_EQ(layer.TextAt(17 * kSecond), "");
  EXPECT_NE(layer.Version(), shown) << "the end of a notice is a change to draw";
  EXPECT_EQ(layer.NextChangeNs(), NoticeLayer::kNever);
  // Nothing to say, or for no time: nothing shows.
  layer.Show("capturing", 0, 0);
  EXPECT_EQ(layer.TextAt(0), "");
  layer.Show("", 0, kSecond);
  EXPECT_EQ(layer.TextAt(0), "");
}

bool Inside(const NoticeRect& inner, const NoticeRect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

TEST(NoticeLayer, LaysTheTextNearTheBottomAtTheGamesPixelSizeBrokenBetweenWords) {
  struct Case {
    const char* what;
    std::string text;
    NoticeRect picture;
    int dot, lines;
  };
  const std::string rank = "world rank 3 of 40";
  const std::string longer = "world table not reached (status 503: every verifier is busy); "
                             "the replay waits in unsent/ for the next start";
  const Case cases[] = {
      {"the page's graphics canvas", rank, {0, 0, 320, 200}, 1, 1},
      {"the default window", rank, {0, 0, 960, 720}, 3, 1},
      {"fullscreen, bars at the sides", rank, {240, 0, 1440, 1080}, 5, 1},
      {"a long line in a small picture", longer, {0, 0, 320, 200}, 1, 3},
      {"a long line in the window", longer, {0, 0, 960, 720}, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NoticeDrawing drawing = machine::LayOutNotice(c.text, c.picture);
    ASSERT_FALSE(drawing.dots.empty());
    EXPECT_TRUE(Inside(drawing.box, c.picture));
    EXPECT_EQ(drawing.box.h, c.lines * 16 * c.dot + 4 * c.dot);
    // Centred across, in the lower part of the picture.
    EXPECT_LE(std::abs((drawing.box.x - c.picture.x) - (c.picture.x + c.picture.w - drawing.box.x - drawing.box.w)), 1);
    EXPECT_GT(drawing.box.y, c.picture.y + c.picture.h / 2);
    for (const NoticeRect& dot : drawing.dots) {
      EXPECT_EQ(dot.w, c.dot);
      EXPECT_EQ(dot.h, c.dot);
      EXPECT_TRUE(Inside(dot, drawing.box)) << dot.x << "," << dot.y;
    }
  }
  EXPECT_TRUE(machine::LayOutNotice("", {0, 0, 320, 200}).dots.empty());
  EXPECT_TRUE(machine::LayOutNotice(rank, {0, 0, 0, 0}).dots.empty());
}

TEST(NoticeLayer, DrawingDimsTheBoxLightsTheDotsAndLeavesTheRestAndTheTopByte) {
  constexpr int kWidth = 320, kHeight = 200;
  // RGBA bytes read as words: alpha in the top byte.
  std::vector<uint32_t> pixels(kWidth * kHeight, 0xFF8040C0u);
  const NoticeDrawing drawing = machine::LayOutNotice("capture stopped", {0, 0, kWidth, kHeight});
  machine::DrawNotice(pixels.data(), kWidth, kHeight, kWidth, drawing);
  std::vector<bool> lit(pixels.size());
  for (const NoticeRect& dot : drawing.dots) lit[static_cast<size_t>(dot.y * kWidth + dot.x)] = true;
  const uint32_t dimmed = 0xFF000000u | machine::DimmedComponent(0x80) << 16 | machine::DimmedComponent(0x40) << 8 |
                          machine::DimmedComponent(0xC0);
  size_t wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t at = static_cast<size_t>(y * kWidth + x);
      const bool inBox = Inside({x, y, 1, 1}, drawing.box);
      const uint32_t expected = lit[at] ? 0xFFFFFFFFu : inBox ? dimmed : 0xFF8040C0u;
      wrong += pixels[at] != expected;
    }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(machine::DimmedComponent(255), 79u);
}

}  // namespace
