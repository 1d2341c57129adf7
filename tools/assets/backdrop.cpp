/*
 * Paints the game's 320 x 200 background as palette indices, working from back to front so that
 * each layer covers what lies behind it. Shades are given as levels on a colour ramp, and the
 * irregularities come from a hash of the coordinates, so every run gives the same picture. Two
 * steps read back what is already painted, the curtains' shadow and the glow of the bulbs, so the
 * order of the layers matters to more than what covers what. The last two functions turn the
 * picture into its complemented stored form, and back again with the gun added.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/assets/palette.h"
#include "tools/assets/scenery.h"
#include "tools/assets/shading.h"

namespace assets {
namespace {

// A fixed hash: the same speckles on every run.
double Hash(int x, int y, int seed) {
  // Unsigned arithmetic wraps, so large products and negative coordinates give defined results.
  // Only the low 24 bits are kept in the end, which puts the result in 0 up to, but not including,
  // 1.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xFFFFFF) / 16777216.0;
}

// Smooth value noise on a grid of `cell` pixels.
double Noise(double x, double y, double cell, int seed) {
  // Blends the hashes of the four grid corners round the point, so the result stays within 0 to 1.
  // With cell 24, x = 30 gives gx = 1.25: corners 1 and 2, fx = 0.25 and a smoothed weight sx of
  // about 0.156. The smoothing flattens the slope at the grid lines, which would otherwise show as
  // creases.
  const double gx = x / cell, gy = y / cell;
  const int ix = static_cast<int>(std::floor(gx)), iy = static_cast<int>(std::floor(gy));
  const double fx = gx - ix, fy = gy - iy;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double a = Hash(ix, iy, seed), b = Hash(ix + 1, iy, seed);
  const double c = Hash(ix, iy + 1, seed), d = Hash(ix + 1, iy + 1, seed);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Some entries darker, staying on the pixel's own ramp.
uint8_t Darker(uint8_t index, int steps) {
  // The subtraction is done in int and stopped at the ramp's first entry, so a dark pixel cannot
  // slip into the neighbouring ramp's colours. An index on none of these ramps comes back
  // unchanged.
  for (const Ramp& ramp : {scene::kNight, scene::kWood, scene::kVelvet, scene::kBrass, scene::kBulb, scene::kCream,
                           scene::kSlate, scene::kHills, scene::kSteel})
    if (ramp.Holds(index)) return static_cast<uint8_t>(std::max<int>(ramp.first, index - steps));
  return index;
}

struct Box {
  int left, top, right, bottom;  // inclusive
  bool Holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Where the game writes its own texts: kept calm and dark.
constexpr Box kScoreBoard{13, 2, 87, 38};
// Leaves a border round the 64 x 40 gun that PreparedBackdrop lays at (243, 20): 7 pixels left and
// right, 5 above and below.
constexpr Box kGunPlaque{236, 15, 313, 64};
constexpr Box kMenuBoard{22, 101, 142, 143};
constexpr Box kHiscoreBoard{163, 68, 283, 142};
constexpr Box kExitPlate{206, 183, 302, 196};
// No board is painted for this one; it only tells Sky where to leave out the stars.
constexpr Box kSignatureLine{68, 78, 250, 88};

constexpr int kAwningBottom = 24;
constexpr int kStripeWidth = 20;
constexpr int kCounterTop = 176;

void Sky(Picture& shown) {
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) {
      // 0 down to row 20, 1 from row 170 on; the power keeps the upper sky dark for longer and
      // brightens it towards the horizon.
      const double t = Clamp01((y - 20) / 150.0);
      const double haze = 0.04 * Noise(x, y, 24, 1);
      shown.At(x, y) = DitheredRampIndex(scene::kNight, 0.08 + 0.6 * std::pow(t, 1.6) + haze, x, y);
    }
  // A crescent moon and a scatter of stars, kept off the boards.
  const double mx = 112, my = 62, mr = 8.5;
  for (int y = 48; y < 78; ++y)
    for (int x = 96; x < 128; ++x) {
      // Row distances count 1.2 because the pixels are taller than wide on a 4:3 screen; without
      // it the moon would look stretched.
      const double dx = x - mx, dy = (y - my) * 1.2;
      // A second disc, shifted 4 right and 2.5 up, cuts the crescent: only points inside the first
      // disc and outside this one are lit.
      const double ox = x - mx - 4.0, oy = (y - my + 2.5) * 1.2;
      const double d = std::sqrt(dx * dx + dy * dy), o = std::sqrt(ox * ox + oy * oy);
      if (d < mr && o > mr * 0.92)
        shown.At(x, y) = DitheredRampIndex(scene::kCream, 0.1 + 0.16 * (1 - d / mr) - 0.05 * (dx > 0), x, y);
      else if (d >= mr && d < mr + 3 && o > mr)
        shown.At(x, y) = DitheredRampIndex(scene::kNight, 0.75 - 0.1 * (d - mr), x, y);
    }
  for (int y = 30; y < 150; ++y)
    for (int x = 0; x < shown.width; ++x) {
      // Left of the hiscore board the signature line stays bare sky, so a star there would survive
      // into the finished picture behind the text.
      if (kMenuBoard.Holds(x, y) || kHiscoreBoard.Holds(x, y) || kSignatureLine.Holds(x, y)) continue;
      // One hash decides both whether there is a star and how bright it is: below 0.0035 it is
      // cream at level 0.2 to 0.41, from there to 0.006 a fainter one on the night ramp.
      const double h = Hash(x, y, 7);
      if (h < 0.0035) shown.At(x, y) = RampIndex(scene::kCream, 0.2 + 60 * h);
      else if (h < 0.006)
        shown.At(x, y) = RampIndex(scene::kNight, 0.95);
    }
}

void Hills(Picture& shown) {
  for (int x = 0; x < shown.width; ++x) {
    // The sines keep this ridge between rows 133 and 159 and the near one between 152 and 168, so
    // both always start above the counter. The near hills are painted second and cover the far
    // ones.
    const double far = 146 + 7 * std::sin(x * 0.031) + 4 * std::sin(x * 0.083 + 1.0) + 2 * std::sin(x * 0.21);
    const double near = 160 + 5 * std::sin(x * 0.047 + 2.0) + 3 * std::sin(x * 0.12 + 0.4);
    for (int y = static_cast<int>(far); y < kCounterTop; ++y) {
      const double depth = (y - far) / 30.0;
      shown.At(x, y) = DitheredRampIndex(scene::kHills, 0.42 - 0.2 * depth + 0.08 * Noise(x, y, 6, 3), x, y);
    }
    for (int y = static_cast<int>(near); y < kCounterTop; ++y)
      shown.At(x, y) = DitheredRampIndex(scene::kHills, 0.2 - 0.08 * (y - near) / 16 + 0.06 * Noise(x, y, 4, 4), x, y);
    // Lit windows of a village on the far hills.
    const int windowY = static_cast<int>(far) + 3;
    // One column in three is a candidate, and about 18 % of those get a light.
    if (Hash(x / 3, 0, 11) < 0.18 && x % 3 == 0 && windowY < kCounterTop)
      shown.At(x, windowY) = RampIndex(scene::kBulb, 0.1);
  }
}

void Rails(Picture& shown) {
  for (int x = 16; x < 304; ++x) {
    shown.At(x, 167) = RampIndex(scene::kSteel, 0.7);
    shown.At(x, 168) = RampIndex(scene::kSteel, 0.4);
    shown.At(x, 169) = RampIndex(scene::kSteel, 0.15);
    // Posts stand at x = 40, 88, 136, 184, 232 and 280, and reach down to the counter.
    if (x % 48 == 40)
      for (int y = 170; y < kCounterTop; ++y) {
        shown.At(x, y) = RampIndex(scene::kSteel, 0.5);
        shown.At(x + 1, y) = RampIndex(scene::kSteel, 0.2);
      }
  }
}

// Reads the pixels beside the cloth to darken them, so the sky, hills and rails must be painted
// before it.
void Curtains(Picture& shown) {
  for (int y = 0; y < kCounterTop; ++y) {
    // Drawn back to a tie at row 118, wider again below it.
    const double t = y < 118 ? y / 118.0 : (y - 118) / 58.0;
    // The width falls from 36 at the top to 16 at the tie, then grows to nearly 28 above the
    // counter. Both formulas give 16 at row 118, so the edge has no step there.
    const double width = y < 118 ? 36 - 20 * t * t : 16 + 12 * std::sqrt(t);
    for (int side = 0; side < 2; ++side) {
      for (int i = 0; i < static_cast<int>(width); ++i) {
        const int x = side == 0 ? i : shown.width - 1 - i;
        // Measured against the row's own width, so the same 2.6 folds are squeezed together where
        // the curtain narrows.
        const double u = i / width;  // 0 at the wall, 1 at the inner edge
        const double folds = 0.5 + 0.5 * std::sin(u * 5.2 * kPi + (side ? 0.7 : 0.0));
        const double edge = u > 0.85 ? (1 - u) / 0.15 : 1.0;
        const double level = (0.18 + 0.5 * folds) * (0.55 + 0.45 * edge) * (0.8 + 0.2 * Clamp01(y / 60.0));
        shown.At(x, y) = DitheredRampIndex(scene::kVelvet, level, x, y);
      }
      // Its shadow on the sky.
      for (int i = static_cast<int>(width); i < static_cast<int>(width) + 3; ++i) {
        const int x = side == 0 ? i : shown.width - 1 - i;
        shown.At(x, y) = Darker(shown.At(x, y), 2);
      }
    }
    // The brass tie is 22 pixels wide, more than cloth and shadow together in these rows, so it
    // covers both.
    if (y >= 115 && y <= 121) {
      for (int i = 0; i < 22; ++i) {
        const double level = 0.1 + 0.22 * std::sin(kPi * (y - 114) / 8.0) + 0.06 * ((i + y) % 3 == 0);
        shown.At(i, y) = RampIndex(scene::kBrass, level);
        shown.At(shown.width - 1 - i, y) = RampIndex(scene::kBrass, level);
      }
    }
  }
}

void Awning(Picture& shown) {
  for (int x = 0; x < shown.width; ++x) {
    const int stripe = x / kStripeWidth;
    const double across = (x % kStripeWidth + 0.5) / kStripeWidth;
    const double bulge = std::sin(kPi * across);
    // The scallop hangs 5 rows lower in the middle of a stripe than at its sides: row 29 against
    // row 24. As it is never 0, the division by it below is sound.
    const int bottom = kAwningBottom + static_cast<int>(std::lround(5 * bulge));
    for (int y = 0; y <= bottom; ++y) {
      const double down = static_cast<double>(y) / bottom;
      const double level = (0.35 + 0.55 * bulge) * (0.6 + 0.4 * down);
      shown.At(x, y) = stripe % 2 == 0 ? DitheredRampIndex(scene::kVelvet, 0.2 + 0.8 * level, x, y)
                                       : DitheredRampIndex(scene::kCream, 0.1 + 0.85 * level, x, y);
    }
    // Hem and shadow under the scallops.
    shown.At(x, bottom) = RampIndex(scene::kBrass, 0.35 + 0.3 * bulge);
    for (int y = bottom + 1; y <= bottom + 2; ++y) shown.At(x, y) = RampIndex(scene::kNight, 0.02);
    // The wooden beam the awning hangs from.
    for (int y = 0; y < 4; ++y)
      shown.At(x, y) = DitheredRampIndex(scene::kWood, (y == 0 ? 0.75 : 0.45 - 0.1 * y) + 0.1 * Noise(x, y, 5, 9), x,
                                         y);
  }
  // Bulbs at the tips of the scallops, every other one lit.
  for (int stripe = 0; stripe * kStripeWidth < shown.width; ++stripe) {
    // Half-pixel centre: the first bulb sits at x = 9.5, between columns 9 and 10, the middle of
    // stripe 0.
    const double cx = stripe * kStripeWidth + kStripeWidth / 2.0 - 0.5, cy = kAwningBottom + 8.5;
    for (int y = kAwningBottom + 2; y < kAwningBottom + 16; ++y)
      for (int x = static_cast<int>(cx) - 6; x <= static_cast<int>(cx) + 7; ++x) {
        if (!shown.Inside(x, y)) continue;
        const double dx = x - cx, dy = (y - cy) * 1.2, d = std::sqrt(dx * dx + dy * dy);
        if (d < 2.6) shown.At(x, y) = RampIndex(scene::kBulb, 1.0 - d / 3.2 + 0.15 * (dx < 0 && dy < 0));
        else if (d < 3.4)
          shown.At(x, y) = RampIndex(scene::kBrass, 0.45);
        else if (d < 6.5) {
          // Brightens the sky by up to 4 entries next to the bulb, fading to none at distance 6.5.
          // Only night pixels are lifted, and no further than that ramp's last entry, since adding
          // to an index elsewhere could change its hue.
          const double glow = 1 - (d - 3.4) / 3.1;
          const int lifted = shown.At(x, y) + static_cast<int>(std::lround(4 * glow));
          if (scene::kNight.Holds(shown.At(x, y)))
            shown.At(x, y) = static_cast<uint8_t>(std::min<int>(lifted, scene::kNight.Last()));
        }
      }
    // The socket above each bulb.
    for (int y = kAwningBottom + 3; y < kAwningBottom + 6; ++y)
      for (int dx = -1; dx <= 1; ++dx)
        shown.Set(static_cast<int>(cx) + dx, y, RampIndex(scene::kBrass, 0.3 + 0.2 * (dx < 1)));
  }
}

// A dark board with a bevelled brass frame.
void Board(Picture& shown, const Box& box, const Ramp& inside, double insideLevel, int seed) {
  for (int y = box.top; y <= box.bottom; ++y)
    for (int x = box.left; x <= box.right; ++x) {
      // Distance to the nearest side: 0 and 1 are the brass frame, 2 a dark groove, anything more
      // the board's face. Each pixel of the box is overwritten, so labels must come after their
      // board.
      const int edge = std::min({x - box.left, box.right - x, y - box.top, box.bottom - y});
      if (edge <= 1) {
        // Lit along the top; the sides stay dim so that text crossing them reads.
        const bool top = y - box.top <= 1, bottom = box.bottom - y <= 1;
        const double level = top      ? (edge == 0 ? 0.85 : 0.6)
                             : bottom ? (edge == 0 ? 0.3 : 0.45)
                                      : (edge == 0 ? 0.45 : 0.3);
        shown.At(x, y) = RampIndex(scene::kBrass, level);
      } else if (edge == 2) {
        shown.At(x, y) = RampIndex(inside, 0.0);
      } else {
        shown.At(x, y) = DitheredRampIndex(inside, insideLevel + 0.08 * Noise(x, y, 7, seed), x, y);
      }
    }
  // Screw heads in the corners.
  const int xs[] = {box.left + 4, box.right - 4}, ys[] = {box.top + 4, box.bottom - 4};
  for (int sx : xs)
    for (int sy : ys) {
      shown.At(sx, sy) = RampIndex(scene::kBrass, 0.7);
      shown.At(sx + 1, sy) = RampIndex(scene::kBrass, 0.4);
    }
}

// Two chains from the awning down to a hanging board.
void Chains(Picture& shown, const Box& board, int inset) {
  for (int x : {board.left + inset, board.right - inset})
    for (int y = kAwningBottom + 5; y < board.top; ++y) {
      // Each third row is a dark joint two pixels wide, the two rows between are a bright link.
      const bool link = y % 3 != 0;
      shown.At(x, y) = RampIndex(scene::kSteel, link ? 0.6 : 0.25);
      if (!link) shown.At(x + 1, y) = RampIndex(scene::kSteel, 0.4);
    }
}

// Three-by-five capitals for the painted labels, `scale` pixels a dot, with
// a dark shadow below and to the right when `shadow` is set.
void Label(Picture& shown, const char* text, int x, int y, double level, int scale = 1, bool shadow = false) {
  // A character without a glyph draws nothing but still advances four dots, which is how the
  // spaces work. A label using a new letter needs its glyph added here, or it shows a gap.
  struct Glyph {
    char c;
    const char* rows[5];
  };
  static const Glyph kGlyphs[] = {
      {'S', {"###", "#..", "###", "..#", "###"}}, {'C', {"###", "#..", "#..", "#..", "###"}},
      {'O', {"###", "#.#", "#.#", "#.#", "###"}}, {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
      {'E', {"###", "#..", "##.", "#..", "###"}}, {'L', {"#..", "#..", "#..", "#..", "###"}},
      {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}}, {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
      {'I', {"###", ".#.", ".#.", ".#.", "###"}}, {'M', {"#.#", "###", "###", "#.#", "#.#"}},
      {'F', {"###", "#..", "##.", "#..", "#.."}}, {'A', {".#.", "#.#", "###", "#.#", "#.#"}},
      {'P', {"##.", "#.#", "##.", "#..", "#.."}}, {'N', {"###", "#.#", "#.#", "#.#", "#.#"}},
      {'U', {"#.#", "#.#", "#.#", "#.#", "###"}},
  };
  // The shadow goes down first, so the letters cover it where they overlap. Its offset is one
  // pixel whatever the scale.
  for (int pass = shadow ? 0 : 1; pass < 2; ++pass) {
    const int offset = pass == 0 ? 1 : 0;
    int left = x;
    for (const char* c = text; *c; ++c, left += 4 * scale)
      for (const Glyph& g : kGlyphs)
        if (g.c == *c)
          for (int r = 0; r < 5 * scale; ++r)
            for (int k = 0; k < 3 * scale; ++k)
              if (g.rows[r / scale][k / scale] == '#') {
                // The letters darken by 0.06 for each row of dots: a level of 0.62 at the top is
                // 0.38 in the fifth.
                const uint8_t colour = pass == 0 ? RampIndex(scene::kWood, 0.02)
                                                 : RampIndex(scene::kBrass, level - 0.06 * (r / scale));
                shown.Set(left + k + offset, y + r + offset, colour);
              }
  }
}

void Counter(Picture& shown) {
  for (int y = kCounterTop; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) {
      double level;
      if (y == kCounterTop) level = 0.8;
      else if (y < kCounterTop + 5)
        level = 0.5 - 0.05 * (y - kCounterTop) + 0.08 * Noise(x, y, 9, 5);
      else if (y == kCounterTop + 5)
        level = 0.06;
      else {
        // Planks are 32 pixels wide. The noise bends the grain by shifting its phase, with a
        // different seed for each plank, so the grain breaks at the joints.
        const int plank = x / 32, inPlank = x % 32;
        const double grain = std::sin((x + 40 * Noise(x, y, 14, 6 + plank)) * 0.55) * 0.08;
        level = 0.26 + grain + 0.05 * Hash(plank, 0, 8) - 0.008 * (y - kCounterTop - 6);
        if (inPlank == 0) level = 0.08;
        if (inPlank == 1) level = 0.5;
      }
      shown.At(x, y) = DitheredRampIndex(scene::kWood, level, x, y);
    }
  // A nail in the middle of each plank.
  for (int x = 16; x < shown.width; x += 32) {
    shown.At(x, kCounterTop + 8) = RampIndex(scene::kBrass, 0.85);
    shown.At(x + 1, kCounterTop + 8) = RampIndex(scene::kBrass, 0.45);
  }
}

}  // namespace

// The awning must follow the curtains to hide their tops, and the counter must precede the title
// and the exit plate that lie on it.
Picture DrawBackdrop() {
  Picture shown(320, 200);
  Sky(shown);
  Hills(shown);
  Rails(shown);
  Curtains(shown);
  Awning(shown);
  Counter(shown);
  Chains(shown, kMenuBoard, 14);
  Chains(shown, kHiscoreBoard, 14);
  Board(shown, kScoreBoard, scene::kSlate, 0.22, 21);
  Label(shown, "SCORE", 22, 15, 0.62);
  Label(shown, "LEVEL", 62, 15, 0.62);
  Label(shown, "TIME", 22, 32, 0.62);
  Label(shown, "LEFT", 52, 32, 0.62);
  Board(shown, kMenuBoard, scene::kSlate, 0.2, 22);
  Board(shown, kHiscoreBoard, scene::kSlate, 0.2, 23);
  Label(shown, "TOP TEN", 210, 71, 0.5);
  Label(shown, "VURO TAPLIMO", 30, 185, 0.4, 2, true);
  Board(shown, kGunPlaque, scene::kWood, 0.16, 24);
  Board(shown, kExitPlate, scene::kSlate, 0.2, 25);
  return shown;
}

// Complementing is its own inverse: 10 is stored as 245 and comes back as 10.
Picture StoredBackdrop(const Picture& shown) {
  Picture stored = shown;
  for (uint8_t& p : stored.pixels) p = static_cast<uint8_t>(255 - p);
  return stored;
}

Picture PreparedBackdrop(const Picture& storedBackdrop, const Picture& gun) {
  Picture prepared = storedBackdrop;
  for (uint8_t& p : prepared.pixels) p = static_cast<uint8_t>(255 - p);
  // Index 0 is the gun's transparent colour, so the plaque shows through there. The gun must fit
  // the picture from (243, 20) on.
  for (int y = 0; y < gun.height; ++y)
    for (int x = 0; x < gun.width; ++x)
      if (gun.At(x, y) != 0) prepared.At(243 + x, 20 + y) = gun.At(x, y);
  return prepared;
}

}  // namespace assets
