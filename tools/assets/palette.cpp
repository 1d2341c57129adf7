/*
 * Builds the 256-colour palette in 6-bit components and turns it into the 8-bit bytes that the
 * picture files carry. Build lays down a grey default first, then the single fixed colours, then
 * the ramps, each step overwriting what was there. The result is made once and shared read-only
 * through GamePalette; PaletteBytes walks it forwards or backwards and widens each component.
 */
#include "tools/assets/palette.h"

#include <cmath>

namespace assets {
namespace {

struct RampKeys {
  Ramp ramp;
  Rgb dark, middle, light;
  // Must be above 0, because Fill divides by it.
  double middleAt;  // position of the middle key, 0..1
};

// The difference is taken as an int, so falling values work too: 63 to 14 at t = 0.5 gives 38.5,
// rounded to 39. With t in 0..1 the result stays between a and b.
uint8_t Mix(uint8_t a, uint8_t b, double t) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); }

Rgb Mix(Rgb a, Rgb b, double t) { return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)}; }

// Entry 6 of the 12 in kGold has t = 6/11 = 0.545, below the middle at 0.6, so it lies 0.909 of
// the way from dark to middle: {54, 35, 4}.
void Fill(Palette& palette, const RampKeys& keys) {
  for (int i = 0; i < keys.ramp.count; ++i) {
    // A ramp of one entry takes the light key, which also avoids 0/0.
    const double t = keys.ramp.count == 1 ? 1.0 : static_cast<double>(i) / (keys.ramp.count - 1);
    const Rgb colour = t <= keys.middleAt ? Mix(keys.dark, keys.middle, t / keys.middleAt)
                                          : Mix(keys.middle, keys.light, (t - keys.middleAt) / (1.0 - keys.middleAt));
    palette[keys.ramp.first + i] = colour;
  }
}

Palette Build() {
  Palette p{};
  // Entries nobody draws with get a quiet grey ramp, so a stray pixel is dim.
  for (int i = 0; i < 256; ++i)
    p[i] = {static_cast<uint8_t>(i / 8 + 8), static_cast<uint8_t>(i / 8 + 8), static_cast<uint8_t>(i / 8 + 10)};
  p[0] = {0, 0, 0};
  p[kMenuText] = {46, 54, 63};
  p[kReloadingCrosshair] = {63, 34, 14};
  p[kNewHiscoreRow] = {63, 60, 12};
  p[kBrightText] = {63, 63, 63};
  // Hiscore rows: warm gold at the top cooling to sky blue at the bottom.
  const Rgb top{63, 50, 14}, middle{40, 63, 36}, bottom{36, 46, 63};
  for (int i = 0; i < 10; ++i) {
    const double t = i / 9.0;
    // Two blends meet at the middle colour: row 4 has t = 0.444 and lies 0.889 of the way to it,
    // row 5 lies 0.111 past it.
    p[kHiscoreRowFirst + i] = t < 0.5 ? Mix(top, middle, t * 2) : Mix(middle, bottom, t * 2 - 1);
  }
  p[kPanelText] = {28, 63, 40};

  const RampKeys ramps[] = {
      {target::kGold, {12, 5, 0}, {58, 38, 4}, {63, 63, 50}, 0.6},
      {target::kRed, {14, 1, 3}, {58, 10, 10}, {63, 54, 50}, 0.6},
      {target::kTeal, {0, 9, 12}, {4, 46, 46}, {52, 63, 63}, 0.6},
      {target::kBlue, {2, 4, 18}, {12, 30, 60}, {54, 60, 63}, 0.6},
      {target::kViolet, {10, 2, 17}, {40, 14, 58}, {62, 52, 63}, 0.6},
      {target::kSkin, {20, 8, 5}, {60, 40, 28}, {63, 60, 52}, 0.6},
      {target::kGreen, {2, 12, 2}, {18, 48, 12}, {52, 63, 44}, 0.6},
      {target::kWhite, {6, 6, 9}, {40, 40, 46}, {63, 63, 63}, 0.6},

      {scene::kNight, {1, 1, 6}, {8, 8, 22}, {22, 18, 38}, 0.6},
      {scene::kWood, {6, 3, 1}, {34, 19, 7}, {52, 36, 18}, 0.6},
      {scene::kVelvet, {5, 0, 2}, {30, 3, 8}, {46, 16, 22}, 0.65},
      {scene::kBrass, {10, 6, 1}, {44, 32, 8}, {63, 58, 36}, 0.6},
      {scene::kBulb, {38, 26, 6}, {60, 50, 20}, {63, 63, 52}, 0.5},
      {scene::kCream, {18, 14, 10}, {50, 46, 38}, {62, 60, 54}, 0.6},
      {scene::kSlate, {2, 3, 4}, {10, 12, 14}, {24, 27, 30}, 0.6},
      {scene::kHills, {1, 4, 4}, {5, 14, 13}, {16, 28, 24}, 0.6},
      {scene::kSteel, {6, 6, 8}, {24, 25, 29}, {44, 46, 50}, 0.6},

      {gun::kMetal, {2, 2, 4}, {15, 16, 21}, {46, 48, 54}, 0.65},
      {gun::kGrip, {8, 3, 1}, {20, 10, 4}, {34, 19, 9}, 0.6},
  };
  // The ranges in palette.h do not overlap one another or the fixed entries above, so the order of
  // the ramps does not matter.
  for (const RampKeys& keys : ramps) Fill(p, keys);
  return p;
}

}  // namespace

// The static is initialized once, on the first call, even when threads race for it, and the
// reference stays valid until the program exits.
const Palette& GamePalette() {
  static const Palette palette = Build();
  return palette;
}

// Copies the top two bits into the low two, so that 63 becomes 252 + 3 = 255 and 20 becomes 81,
// with 81 >> 2 = 20 again. The input must be 0..63; 64 would wrap round.
uint8_t To8Bit(uint8_t component) { return static_cast<uint8_t>(component * 4 + component / 16); }

std::array<uint8_t, 768> PaletteBytes(bool reversed) {
  std::array<uint8_t, 768> bytes{};
  const Palette& palette = GamePalette();
  for (int p = 0; p < 256; ++p) {
    const Rgb& c = palette[reversed ? 255 - p : p];
    bytes[p * 3] = To8Bit(c.r);
    bytes[p * 3 + 1] = To8Bit(c.g);
    bytes[p * 3 + 2] = To8Bit(c.b);
  }
  return bytes;
}

}  // namespace assets
