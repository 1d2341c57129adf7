#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "graphics/font.h"

namespace {

constexpr uint8_t kBackdrop = 200;
constexpr uint8_t kColour = 240;

// Glyphs as shown in the game's font, row 1 at the top.
const std::map<char, std::array<const char*, 5>> kGlyphs = {
    {'0', {".###.", "#..##", "#.#.#", "##..#", ".###."}}, {'1', {"..#..", ".##..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "..##.", ".#...", "#####"}}, {'3', {"#####", "...#.", "..##.", "....#", "####."}},
    {'4', {"..##.", ".#.#.", "#####", "...#.", "...#."}}, {'5', {"#####", "#....", "####.", "....#", "####."}},
    {'6', {".###.", "#....", "####.", "#...#", ".###."}}, {'7', {"#####", "....#", "...#.", "..#..", "..#.."}},
    {'8', {".###.", "#...#", ".###.", "#...#", ".###."}}, {'9', {".###.", "#...#", ".####", "....#", ".###."}},
    {'A', {".###.", "#...#", "#####", "#...#", "#...#"}}, {'B', {"####.", "#...#", "####.", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#...#", ".###."}}, {'D', {"###..", "#..#.", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "####.", "#....", "#####"}}, {'F', {"#####", "#....", "####.", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#..##", ".####"}}, {'H', {"#...#", "#...#", "#####", "#...#", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "#####"}}, {'J', {"....#", "....#", "....#", "#...#", ".###."}},
    {'K', {"#...#", "#..#.", "###..", "#..#.", "#...#"}}, {'L', {"#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}}, {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", ".###."}}, {'P', {"####.", "#...#", "####.", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#..##", ".####"}}, {'R', {"####.", "#...#", "####.", "#...#", "#...#"}},
    {'S', {".###.", "#....", ".###.", "....#", ".###."}}, {'T', {"#####", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", ".###."}}, {'V', {"#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}}, {'X', {"#...#", ".#.#.", "..#..", ".#.#.", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#.."}}, {'Z', {"#####", "...#.", "..#..", ".#...", "#####"}},
};

std::unique_ptr<FrameBuffer> Backdrop() {
  auto page = std::make_unique<FrameBuffer>();
  std::memset(page->pixels, kBackdrop, kScreenBytes);
  return page;
}

// The page drawn as '#' (text colour) and '.' (untouched) over the given
// columns and rows.
std::string Picture(const FrameBuffer& page, int firstColumn, int lastColumn, int firstRow, int lastRow) {
  std::string picture;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const uint8_t p = page.pixels[row * kScreenWidth + column];
      picture += p == kColour ? '#' : p == kBackdrop ? '.' : '?';
    }
    picture += '\n';
  }
  return picture;
}

int ChangedCount(const FrameBuffer& page) {
  int changed = 0;
  for (uint8_t p : page.pixels) changed += p != kBackdrop;
  return changed;
}

// What a text should look like: each character's glyph (or an empty cell)
// in cells 6 wide, starting two columns right of x and one row below y,
// cut to the page. `Picture` over the same area gives the actual text.
std::string ExpectedText(std::string_view glyphsOf, int x, int y, int firstColumn, int lastColumn, int firstRow,
                         int lastRow) {
  std::string picture;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const int i = row - y - 1;  // glyph row from 0
      const int offset = column - x - 2;
      const int k = offset >= 0 ? offset / 6 : -1;
      const int j = offset - 6 * k;  // glyph column from 0; 5 is the gap
      bool set = false;
      if (i >= 0 && i < 5 && k >= 0 && k < static_cast<int>(glyphsOf.size()) && j < 5) {
        const auto glyph = kGlyphs.find(glyphsOf[k]);
        set = glyph != kGlyphs.end() && glyph->second[i][j] == '#';
      }
      const bool onPage = row >= 0 && row < 200 && column >= 0 && column < 320;
      picture += set && onPage ? '#' : '.';
    }
    picture += '\n';
  }
  return picture;
}

TEST(FontText, EveryGlyphMatchesTheFont) {
  for (const auto& [character, rows] : kGlyphs) {
    auto page = Backdrop();
    DrawText(std::string(1, character), 0, 0, kColour, *page);
    std::string expected;
    for (const char* row : rows) expected += std::string(row) + "\n";
    EXPECT_EQ(Picture(*page, 2, 6, 1, 5), expected) << character;
  }
}

TEST(FontText, PlacementOnThePage) {
  struct Case {
    const char* text;
    int16_t x, y;
    const char* shownAs;  // glyph per cell; ' ' for an empty cell
  };
  const Case cases[] = {
      {"A", 0, 0, "A"},
      {"1 2", 40, 20, "1 2"},  // two glyphs 12 columns apart
      {":", 10, 10, "3"},      // codes 58..64 show the digits 3..9
      {";<=>?@", 10, 10, "456789"},
      {"SCORE 250", 100, 180, "SCORE 250"},
      {"", 50, 50, ""},
      // No glyph: nothing drawn, the cell still advances.
      {"-1", 60, 60, " 1"},
      {"a!Z", 60, 60, "  Z"},
      {"[~\x7f\xc8"
       "0",
       60, 60, "    0"},
      {"/\x01"
       "5",
       60, 60, "  5"},
  };
  for (const Case& c : cases) {
    auto page = Backdrop();
    DrawText(c.text, c.x, c.y, kColour, *page);
    const int right = c.x + 6 * static_cast<int>(std::strlen(c.text)) + 8;
    EXPECT_EQ(Picture(*page, c.x, right, c.y, c.y + 6), ExpectedText(c.shownAs, c.x, c.y, c.x, right, c.y, c.y + 6))
        << '"' << c.text << '"';
    int drawn = 0;
    for (char g : std::string(c.shownAs))
      if (kGlyphs.count(g))
        for (const char* row : kGlyphs.at(g)) drawn += static_cast<int>(std::count(row, row + 5, '#'));
    EXPECT_EQ(ChangedCount(*page), drawn) << '"' << c.text << "\" drew outside its cells";
  }
}

// Both operations keep every pixel on the page; DrawTextClipped is the one
// the sliding hiscore table relies on.
TEST(FontText, ClippedAtThePageEdges) {
  struct Case {
    const char* text;
    int16_t x, y;
  };
  const Case cases[] = {
      {"AB", 310, 100},    // "A" in 312..316, "B" only in 318 and 319
      {"WXYZ", -20, 50},   // only what lands in columns 0 and up
      {"MW", 100, 197},    // glyph rows 1 and 2 only, in rows 198 and 199
      {"HI", 50, -3},      // glyph rows 3..5 in rows 0..2
      {"8888", 316, 198},  // corner
      {"Q", 320, 10},      // wholly outside
      {"Q", -7, 10},      {"Q", 10, 199}, {"Q", 10, -32768}, {"QQ", 32767, 32767},
  };
  for (const Case& c : cases) {
    for (bool clipped : {true, false}) {
      auto page = Backdrop();
      if (clipped) DrawTextClipped(c.text, c.x, c.y, kColour, *page);
      else
        DrawText(c.text, c.x, c.y, kColour, *page);
      EXPECT_EQ(Picture(*page, 0, 319, 0, 199), ExpectedText(c.text, c.x, c.y, 0, 319, 0, 199))
          << (clipped ? "DrawTextClipped" : "DrawText") << " \"" << c.text << "\" at (" << c.x << "," << c.y << ")";
    }
  }
}

TEST(FontText, TwoLettersAtTheRightEdge) {
  auto page = Backdrop();
  DrawTextClipped("AB", 310, 100, kColour, *page);
  EXPECT_EQ(Picture(*page, 312, 319, 101, 105),
            ".###..##\n"
            "#...#.#.\n"
            "#####.##\n"
            "#...#.#.\n"
            "#...#.##\n");
  // Nothing wraps onto the start of the next rows.
  EXPECT_EQ(Picture(*page, 0, 5, 101, 106), "......\n......\n......\n......\n......\n......\n");
}

}  // namespace
