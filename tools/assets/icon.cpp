#include "tools/assets/icon.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/assets/palette.h"
#include "tools/assets/png_file.h"

namespace assets {
namespace {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0..1
};

Rgba Opaque(uint8_t r, uint8_t g, uint8_t b) { return {r / 255.0, g / 255.0, b / 255.0, 1.0}; }

// The crosshair's sight: a ring and four arms, a dark rim around them so
// that it reads on any desktop. The point (u, v) is in the unit square.
bool InSight(double u, double v, double widen) {
  const double du = u - 0.5, dv = v - 0.5;
  const double r = std::sqrt(du * du + dv * dv);
  const double half = 0.028 + widen;
  if (std::abs(r - 0.33) < half) return true;
  const double along = std::max(std::abs(du), std::abs(dv)), across = std::min(std::abs(du), std::abs(dv));
  return across < half && along > 0.13 - widen && along < 0.49 + widen;
}

// What the icon shows at (u, v): the sight over the face, shown at the
// 4:3 aspect the game is seen at.
Rgba Sample(const Picture& face, double u, double v) {
  if (InSight(u, v, 0)) return Opaque(255, 72, 40);
  if (InSight(u, v, 0.022)) return Opaque(24, 16, 16);
  const double width = 0.96, height = width * face.height * 6 / 5 / face.width;
  const double x = (u - (1 - width) / 2) / width, y = (v - (1 - height) / 2) / height;
  if (x < 0 || y < 0 || x >= 1 || y >= 1) return {};
  const uint8_t index = face.At(static_cast<int>(x * face.width), static_cast<int>(y * face.height));
  if (index == 0) return {};  // transparent in the game too
  const Rgb& c = GamePalette()[index];
  return Opaque(To8Bit(c.r), To8Bit(c.g), To8Bit(c.b));
}

}  // namespace

// A launcher may cut a maskable icon to any shape that holds the circle of
// 80 % of its width round the middle: the drawing shrinks into it, on the
// black the page shows.
Rgba MaskableSample(const Picture& face, double u, double v) {
  constexpr double kSafe = 0.8;
  const Rgba s = Sample(face, 0.5 + (u - 0.5) / kSafe, 0.5 + (v - 0.5) / kSafe);
  return {s.r, s.g, s.b, 1.0};  // premultiplied over black
}

bool WriteIcon(const std::string& path, const Picture& face, int size, std::string& error, IconShape shape) {
  // Averaged over a grid of samples a pixel, so the small sizes stay smooth.
  const int grid = std::clamp(512 / size, 2, 8);
  std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      Rgba sum;
      for (int sy = 0; sy < grid; ++sy)
        for (int sx = 0; sx < grid; ++sx) {
          const double u = (px + (sx + 0.5) / grid) / size, v = (py + (sy + 0.5) / grid) / size;
          const Rgba s = shape == IconShape::kMaskable ? MaskableSample(face, u, v) : Sample(face, u, v);
          sum.r += s.r;
          sum.g += s.g;
          sum.b += s.b;
          sum.a += s.a;
        }
      uint8_t* p = &pixels[(static_cast<size_t>(py) * size + px) * 4];
      const double alpha = sum.a / (grid * grid);
      auto straight = [&](double premultiplied) {
        return static_cast<uint8_t>(alpha > 0 ? std::lround(std::min(1.0, premultiplied / sum.a) * 255) : 0);
      };
      p[0] = straight(sum.r);
      p[1] = straight(sum.g);
      p[2] = straight(sum.b);
      p[3] = static_cast<uint8_t>(std::lround(alpha * 255));
    }
  return WritePng(path, size, size, 4, pixels, error);
}

}  // namespace assets
