/*
 * Turns a distance function into a picture of palette indices. RenderScene marches nine rays a
 * pixel towards -z, passes each hit to the caller's shader, and reduces the resulting ramps and
 * brightnesses to one index through RampIndex. Pixels without a majority of hits keep index 0, the
 * transparent one.
 */
#include "tools/assets/shading.h"

#include <algorithm>
#include <array>

namespace assets {

double CapsuleDistance(Vec3 p, Vec3 a, Vec3 b, double radius) {
  const Vec3 pa = p - a, ba = b - a;
  // Projects p onto the segment and clamps to its ends, which rounds the caps; a and b must
  // differ, or this divides zero by zero.
  const double h = Clamp01(Dot(pa, ba) / Dot(ba, ba));
  return Length(pa - ba * h) - radius;
}

double EllipsoidDistance(Vec3 p, Vec3 centre, Vec3 radii) {
  const Vec3 q = p - centre;
  const Vec3 scaled{q.x / radii.x, q.y / radii.y, q.z / radii.z};
  const Vec3 scaled2{q.x / (radii.x * radii.x), q.y / (radii.y * radii.y), q.z / (radii.z * radii.z)};
  const double k0 = Length(scaled), k1 = Length(scaled2);
  if (k1 == 0) return -std::min({radii.x, radii.y, radii.z});
  // An estimate that is exact for equal radii, where it reduces to the length of q minus the
  // radius.
  return k0 * (k0 - 1.0) / k1;
}

double SmoothUnion(double a, double b, double k) {
  // Once a and b differ by k or more this is their plain minimum; where they are equal the blend
  // lies k / 4 below both.
  const double h = Clamp01(0.5 + 0.5 * (b - a) / k);
  return b + (a - b) * h - k * h * (1.0 - h);
}

double Lighting(Vec3 normal, const Light& light) {
  const Vec3 viewer{0, 0, 1};
  const double lambert = std::max(0.0, Dot(normal, light.direction));
  const Vec3 half = Normalized(light.direction + viewer);
  const double highlight = std::pow(std::max(0.0, Dot(normal, half)), light.shininess);
  const double rim = std::pow(1.0 - std::max(0.0, Dot(normal, viewer)), 3.0);
  return light.ambient + light.diffuse * lambert + light.specular * highlight + light.rim * rim;
}

namespace {

constexpr int kSamples = 3;
constexpr int kMaxSteps = 128;
constexpr double kNear = 60.0;

bool Trace(const Scene& scene, double u, double v, SurfaceHit& hit) {
  double t = 0;
  for (int step = 0; step < kMaxSteps && t < 2 * kNear; ++step) {
    const Vec3 p{u, v, kNear - t};
    const SdfSample sample = scene(p);
    if (sample.distance < 0.002) {
      constexpr double e = 0.004;
      auto d = [&](Vec3 q) { return scene(q).distance; };
      hit.point = p;
      hit.normal = Normalized({d({p.x + e, p.y, p.z}) - d({p.x - e, p.y, p.z}),
                               d({p.x, p.y + e, p.z}) - d({p.x, p.y - e, p.z}),
                               d({p.x, p.y, p.z + e}) - d({p.x, p.y, p.z - e})});
      hit.material = sample.material;
      return true;
    }
    // Blended and ellipsoid distances are only estimates, so the ray advances by 90 percent of
    // them; the floor of 0.001 keeps a grazing ray moving.
    t += std::max(sample.distance * 0.9, 0.001);
  }
  return false;
}

}  // namespace

Picture RenderScene(const View& view, const Scene& scene, const Shader& shader) {
  Picture picture(view.width, view.height);
  constexpr double kRowAspect = 1.2;
  for (int y = 0; y < view.height; ++y) {
    for (int x = 0; x < view.width; ++x) {
      int hits = 0;
      std::array<int, 256> votes{};
      std::array<double, 256> levels{};
      std::array<uint8_t, 256> counts{};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double px = x + (sx + 0.5) / kSamples - view.width / 2.0;
          const double py = y + (sy + 0.5) / kSamples - view.height / 2.0;
          SurfaceHit hit;
          if (!Trace(scene, px * view.unitsPerPixel, -py * view.unitsPerPixel * kRowAspect, hit)) continue;
          const Shade shade = shader(hit);
          ++hits;
          ++votes[shade.ramp.first];
          levels[shade.ramp.first] += shade.level;
          counts[shade.ramp.first] = shade.ramp.count;
        }
      }
      // Four hits of nine give 8 <= 9 and leave the pixel transparent; five give 10 and fill it.
      if (hits * 2 <= kSamples * kSamples) continue;
      // Votes are keyed by a ramp's first entry, and a tie goes to the lower one.
      int best = 0;
      for (int i = 1; i < 256; ++i)
        if (votes[i] > votes[best]) best = i;
      // Brightness from the winning ramp's samples only: ramps never mix.
      const double level = levels[best] / votes[best];
      const Ramp ramp{static_cast<uint8_t>(best), counts[best]};
      picture.At(x, y) = RampIndex(ramp, level);
    }
  }
  return picture;
}

uint8_t RampIndex(Ramp ramp, double level) {
  // On kGold at level 0.5, 0.5 * 11 = 5.5 rounds to step 6, so the index is 38.
  const long step = std::lround(Clamp01(level) * (ramp.count - 1));
  return static_cast<uint8_t>(ramp.first + step);
}

uint8_t DitheredRampIndex(Ramp ramp, double level, int x, int y) {
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const double scaled = Clamp01(level) * (ramp.count - 1);
  int step = static_cast<int>(std::floor(scaled));
  const double fraction = scaled - step;
  // At a fraction of 0.5 the eight cells holding 0 to 7 step up and the other eight do not, giving
  // an even mix of two entries.
  if (fraction > (kBayer[y & 3][x & 3] + 0.5) / 16.0) ++step;
  return static_cast<uint8_t>(ramp.first + std::min(step, ramp.count - 1));
}

}  // namespace assets
