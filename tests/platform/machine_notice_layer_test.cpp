// The notice over the picture: how long it shows, where its box and dots
// go, and what drawing it does to the pixels under it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/core/unsent_replays.h"
#include "platform/machine/video/notice_layer.h"
#include "platform/machine/video/text_font.h"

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

// What a replay makes public is told before the first send, and the rank
// comes moments later: the rank waits for the end of the notice to be read
// whole instead of cutting it short, then shows for its own time.
TEST(NoticeLayer, ANoticeToBeReadWholeKeepsItsTimeAndTheNextWaitsForItsEnd) {
  NoticeLayer layer;
  layer.ShowWhole("names", 10 * kSecond, 10 * kSecond);
  const uint64_t whole = layer.Version();
  layer.Show("saved vuro0001.png", 11 * kSecond, 2 * kSecond);
  layer.Show("world rank 3 of 40", 12 * kSecond, 6 * kSecond);  // only the latest waits
  EXPECT_EQ(layer.Version(), whole) << "nothing to draw anew while the whole one shows";
  EXPECT_EQ(layer.TextAt(20 * kSecond - 1), "names");
  EXPECT_EQ(layer.NextChangeNs(), 20 * kSecond);
  EXPECT_EQ(layer.TextAt(20 * kSecond), "world rank 3 of 40");
  EXPECT_NE(layer.Version(), whole);
  EXPECT_EQ(layer.NextChangeNs(), 26 * kSecond);
  // Once it waits no more, it is an ordinary notice: the next takes its place.
  layer.Show("capture stopped", 21 * kSecond, 2 * kSecond);
  EXPECT_EQ(layer.TextAt(22 * kSecond), "capture stopped");
  EXPECT_EQ(layer.TextAt(23 * kSecond), "");

  // Looked at only after both were over: nothing shows.
  layer.ShowWhole("names", 0, 10 * kSecond);
  layer.Show("world rank 1", kSecond, 6 * kSecond);
  EXPECT_EQ(layer.TextAt(17 * kSecond), "");
  EXPECT_EQ(layer.NextChangeNs(), NoticeLayer::kNever);
  // Nothing waiting: the whole one simply ends.
  layer.ShowWhole("names", 0, 10 * kSecond);
  EXPECT_EQ(layer.TextAt(10 * kSecond), "");
  // A later one to be read whole takes the place of the first and of what waited.
  layer.ShowWhole("names", 0, 10 * kSecond);
  layer.Show("world rank 1", kSecond, 6 * kSecond);
  layer.ShowWhole("other names", 2 * kSecond, 10 * kSecond);
  EXPECT_EQ(layer.TextAt(3 * kSecond), "other names");
  EXPECT_EQ(layer.TextAt(12 * kSecond), "");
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
  const std::string longer =
      "world table not reached (status 503: every verifier is busy); "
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

// The dots of one glyph laid alone in a 320x200 picture, as rows of bits.
machine::Glyph GlyphDrawn(const std::string& text) {
  const NoticeDrawing drawing = machine::LayOutNotice(text, {0, 0, 320, 200});
  machine::Glyph rows{};
  if (drawing.dots.empty()) return rows;
  const int left = drawing.box.x + (drawing.box.w - 8) / 2, top = drawing.box.y + 2;
  for (const NoticeRect& dot : drawing.dots)
    if (dot.x >= left && dot.x < left + 8 && dot.y >= top && dot.y < top + 16)
      rows[static_cast<size_t>(dot.y - top)] |= static_cast<uint8_t>(0x80 >> (dot.x - left));
  return rows;
}

// The notice is UTF-8 (the title's text too) drawn in the text font's code
// page: the rank's middle dot is the font's 0xFA, and what the code page
// lacks, or no UTF-8 at all, one '?' a broken character.
TEST(NoticeLayer, DrawsUtf8InTheFontsCodePage) {
  ASSERT_TRUE(machine::TextFontLoaded()) << "no console font to draw with";
  const machine::Glyph question = machine::TextGlyph('?');
  ASSERT_NE(machine::TextGlyph(0xFA), question);
  ASSERT_NE(machine::TextGlyph(0xFA), machine::Glyph{}) << "a blank middle dot";
  struct Case {
    const char* text;
    machine::Glyph glyph;
  };
  const Case cases[] = {
      {"\xC2\xB7", machine::TextGlyph(0xFA)},  // U+00B7
      {"\xC3\xA9", machine::TextGlyph(0x82)},  // U+00E9, in the code page
      {"A", machine::TextGlyph('A')},
      {"\xE2\x82\xAC", question},  // U+20AC, not in it
      {"\xB7", question},          // a lone continuation byte
      {"\xC2", question},          // cut short
      {"\x07", question},          // a control character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GlyphDrawn(c.text), c.glyph);
  }
  // A character a column: the rank's line is as wide as its characters.
  const std::string best = board::WorldRankLine(3, 40, true);
  EXPECT_EQ(best, "world rank 3 of 40 \xC2\xB7 your best");
  const NoticeDrawing drawing = machine::LayOutNotice(best, {0, 0, 320, 200});
  EXPECT_EQ(drawing.box.w, static_cast<int>(std::string("world rank 3 of 40 . your best").size()) * 8 + 8);
  EXPECT_EQ(machine::LayOutNotice("a \xC3\xA9 b", {0, 0, 320, 200}).box.w, 5 * 8 + 8);
}

// The notice of what a replay makes public is read whole: never cut at
// the notice's three lines, in the narrowest pictures it is laid over
// (each glyph's dots all there, as in one long line).
TEST(NoticeLayer, TheNamesNoticeFitsThePicture) {
  const NoticeRect pictures[] = {{0, 0, 320, 200}, {0, 0, 960, 720}, {240, 0, 1440, 1080}, {0, 0, 640, 400}};
  for (const bool privateNames : {false, true}) {
    const std::string text = board::NamesPictureNotice(privateNames);
    SCOPED_TRACE(text);
    for (const NoticeRect& picture : pictures) {
      const int dot = picture.h / 200;
      const size_t all = machine::LayOutNotice(text, {0, 0, 100000, picture.h}).dots.size();
      const NoticeDrawing drawing = machine::LayOutNotice(text, picture);
      EXPECT_EQ(drawing.dots.size(), all) << picture.w << "x" << picture.h;
      EXPECT_GT(drawing.box.h, 16 * dot + 4 * dot) << "a few lines, not one too wide to read";
    }
  }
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
