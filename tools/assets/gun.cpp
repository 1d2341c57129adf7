#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "tools/assets/palette.h"
#include "tools/assets/scenery.h"
#include "tools/assets/shading.h"

namespace assets {
namespace {

constexpr int kWidth = 64, kHeight = 40;

enum Part : uint8_t { kNone, kSlide, kFrame, kGrip, kTrigger };

struct PartMap {
  std::vector<uint8_t> part = std::vector<uint8_t>(kWidth * kHeight, kNone);
  uint8_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return kNone;
    return part[y * kWidth + x];
  }
  void Fill(const std::function<bool(double, double)>& inside, Part p) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (inside(x + 0.5, y + 0.5)) part[y * kWidth + x] = p;
  }
};

// Distance in pixels (rows count 1.2) to the nearest pixel of another part.
double EdgeDistance(const PartMap& map, int x, int y, int reach) {
  const uint8_t self = map.At(x, y);
  double best = reach;
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx)
      if (map.At(x + dx, y + dy) != self) best = std::min(best, std::sqrt(dx * dx + dy * dy * 1.44) - 0.5);
  return std::max(best, 0.0);
}

}  // namespace

// A semi-automatic pistol pointing left, bevelled and lit from the upper left.
Picture DrawGun() {
  PartMap map;
  auto box = [](double l, double t, double r, double b) {
    return [=](double x, double y) { return x >= l && x <= r && y >= t && y <= b; };
  };
  // The grip leans back: its edges run from the frame down and to the right.
  map.Fill(
      [](double x, double y) {
        if (y < 19 || y > 38.5) return false;
        const double shift = (y - 19) * 0.42;
        return x >= 38 + shift && x <= 54.5 + shift;
      },
      kGrip);
  // The magazine's base plate under the grip.
  map.Fill(
      [](double x, double y) {
        if (y < 36.5 || y > 39.5) return false;
        const double shift = (y - 19) * 0.42;
        return x >= 37.5 + shift && x <= 55.5 + shift;
      },
      kFrame);
  // Trigger guard: the lower half of a ring.
  map.Fill(
      [](double x, double y) {
        const double dx = (x - 30) / 7.5, dy = (y - 21) / 6.0, r = std::sqrt(dx * dx + dy * dy);
        return y > 21 && r < 1.0 && r > 0.7;
      },
      kFrame);
  map.Fill([](double x, double y) { return x >= 29 && x <= 31.5 && y >= 20 && y <= 25.5 - (x - 29) * 0.6; }, kTrigger);
  map.Fill(box(20, 17, 56, 21.5), kFrame);
  map.Fill(
      [](double x, double y) {
        // Slide with a rounded muzzle end.
        if (y < 8 || y > 17.5) return false;
        if (x > 57) return false;
        if (x < 7) return std::pow((7 - x) / 5.0, 2) + std::pow((y - 12.75) / 5.0, 2) < 1.0;
        return true;
      },
      kSlide);
  map.Fill(box(8, 5.5, 10.5, 8.5), kSlide);  // front sight
  map.Fill(box(51, 5.5, 55, 8.5), kSlide);   // rear sight
  map.Fill(box(56.5, 9, 60, 14), kFrame);    // hammer

  Picture gun(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t part = map.At(x, y);
      if (part == kNone) continue;
      // A rounded bevel: height rises over the outer three pixels.
      auto height = [&](int px, int py) {
        if (map.At(px, py) != part) return 0.0;
        const double d = std::min(EdgeDistance(map, px, py, 3) / 3.0, 1.0);
        return std::sqrt(1 - (1 - d) * (1 - d)) * 2.5;
      };
      const double hx = height(x + 1, y) - height(x - 1, y);
      const double hy = height(x, y + 1) - height(x, y - 1);
      const Vec3 normal = Normalized({-hx, hy, 2.0});
      Light light;
      light.specular = 0.6;
      light.shininess = 16;
      double level = Clamp01(Lighting(normal, light) / 1.15);
      Ramp ramp = gun::kMetal;
      switch (part) {
        case kGrip: {
          ramp = gun::kGrip;
          // Chequering: a diamond lattice of darker pits.
          const bool pit = ((x + y) % 4 == 0) || ((x - y + 64) % 4 == 0);
          if (EdgeDistance(map, x, y, 3) >= 2.5 && pit) level *= 0.6;
          break;
        }
        case kFrame: level *= 0.8; break;
        case kTrigger: level *= 0.9; break;
        default:
          // Ejection port and the slide's grip serrations.
          if (y >= 10 && y <= 11 && x >= 30 && x <= 42) level *= 0.35;
          if (y >= 10 && y <= 15 && x >= 44 && x <= 51 && x % 2 == 0) level *= 0.55;
          if (x <= 3 && y >= 11 && y <= 14) level = 0.02;  // the bore
          break;
      }
      gun.At(x, y) = RampIndex(ramp, level);
    }
  return gun;
}

}  // namespace assets
