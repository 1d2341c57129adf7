// The colours the game draws with stand out from the backdrop wherever it
// draws them, and the hiscore rows form a gradient.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tests/tools/data_files.h"

namespace {

using datafiles::Bytes;

struct Shown {
  std::vector<uint8_t> pixels;                   // 320x200, as the game shows the backdrop
  std::array<std::array<double, 3>, 256> rgb{};  // 0..1
};

Shown PreparedBackdrop() {
  Shown shown;
  const Bytes face = datafiles::ReadData("face.mif");
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) shown.rgb[i][c] = (face.at(63824 + i * 3 + c) >> 2) / 63.0;
  const auto backdrop = formats::pcx::Decode(datafiles::ReadData("tausta.pcx"), 0);
  const auto gun = formats::pcx::Decode(datafiles::ReadData("gun2.pcx"), 0);
  EXPECT_TRUE(backdrop.ok && gun.ok);
  shown.pixels.resize(64000);
  for (size_t i = 0; i < 64000 && i < backdrop.pixels.size(); ++i)
    shown.pixels[i] = static_cast<uint8_t>(255 - backdrop.pixels[i]);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64 && gun.ok; ++x)
      if (uint8_t g = gun.pixels[y * 64 + x]; g != 0) shown.pixels[(20 + y) * 320 + 243 + x] = g;
  return shown;
}

// Relative luminance and contrast ratio as for text on screens.
double Luminance(const std::array<double, 3>& c) {
  auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
}
double Contrast(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct TextArea {
  const char* what;
  int colour;
  int left, top, right, bottom;  // pixels the game may set, inclusive
};

// Glyph columns x+2..x+6L and rows y+1..y+5 of each text the game draws.
const TextArea kTextAreas[] = {
    {"score", 240, 22, 8, 50, 12},
    {"level", 240, 62, 8, 74, 12},
    {"time left", 240, 22, 25, 32, 29},
    {"targets left", 240, 52, 25, 62, 29},
    {"menu items", 1, 32, 109, 102, 137},
    {"selected item", 15, 32, 109, 102, 137},
    {"speed label", 240, 107, 117, 130, 121},
    {"crosshair preview", 240, 110, 123, 118, 131},
    {"signature prompt", 15, 72, 81, 244, 85},
    {"new hiscore row", 14, 172, 77, 272, 135},
    {"exit hint", 1, 214, 187, 296, 191},
};

TEST(Readability, GameTextStandsOutWhereverItIsDrawn) {
  const Shown shown = PreparedBackdrop();
  std::vector<TextArea> areas(std::begin(kTextAreas), std::end(kTextAreas));
  for (int row = 1; row <= 10; ++row) areas.push_back({"hiscore row", 21 + row, 172, 71 + 6 * row, 272, 75 + 6 * row});
  for (const TextArea& area : areas) {
    double worst = 1e9;
    for (int y = area.top; y <= area.bottom; ++y)
      for (int x = area.left; x <= area.right; ++x)
        worst = std::min(worst, Contrast(shown.rgb[area.colour], shown.rgb[shown.pixels[y * 320 + x]]));
    EXPECT_GE(worst, 4.5) << area.what << " in colour " << area.colour;
  }
}

// The crosshair may be anywhere in the play field: wherever it is, most of
// its 9x9 square lies over pixels it stands out from.
TEST(Readability, CrosshairColoursStandOutAllOverThePlayField) {
  const Shown shown = PreparedBackdrop();
  for (int colour : {15, 8}) {
    std::vector<int> clear(64000);
    for (int i = 0; i < 64000; ++i) clear[i] = Contrast(shown.rgb[colour], shown.rgb[shown.pixels[i]]) >= 3.0;
    int worst = 81, worstX = 0, worstY = 0;
    for (int cy = 40; cy <= 195; ++cy)
      for (int cx = 7; cx <= 311; ++cx) {
        int count = 0;
        for (int y = cy - 4; y <= cy + 4; ++y)
          for (int x = cx - 4; x <= cx + 4; ++x) count += clear[y * 320 + x];
        if (count < worst) worst = count, worstX = cx, worstY = cy;
      }
    EXPECT_GE(worst, 41) << "colour " << colour << " at (" << worstX << ", " << worstY << ")";
  }
}

TEST(Readability, HiscoreRowsFormAGradient) {
  const Shown shown = PreparedBackdrop();
  // Each row a little different from the one above it, with no jumps.
  for (int i = 22; i < 31; ++i) {
    double difference = 0;
    for (int c = 0; c < 3; ++c) difference += std::fabs(shown.rgb[i + 1][c] - shown.rgb[i][c]);
    EXPECT_GT(difference, 0.05) << "colours " << i << " and " << i + 1 << " look the same";
    EXPECT_LT(difference, 0.35) << "colours " << i << " and " << i + 1 << " jump";
  }
}

}  // namespace
