// Signed-distance scenes traced per pixel, lit, and quantized into ramps.
#pragma once

#include <cmath>
#include <functional>

#include "tools/assets/palette.h"
#include "tools/assets/picture.h"

namespace assets {

constexpr double kPi = 3.14159265358979323846;
constexpr double Radians(double degrees) { return degrees * kPi / 180.0; }

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalized(Vec3 a) {
  const double l = Length(a);
  return l > 0 ? a * (1.0 / l) : a;
}
inline Vec3 RotateX(Vec3 p, double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {p.x, c * p.y - s * p.z, s * p.y + c * p.z};
}
inline Vec3 RotateY(Vec3 p, double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {c * p.x + s * p.z, p.y, -s * p.x + c * p.z};
}
inline Vec3 RotateZ(Vec3 p, double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {c * p.x - s * p.y, s * p.x + c * p.y, p.z};
}
inline double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Distances.
inline double SphereDistance(Vec3 p, Vec3 centre, double radius) { return Length(p - centre) - radius; }
inline double TorusDistance(Vec3 p, double ring, double tube) {
  const double q = std::sqrt(p.x * p.x + p.y * p.y) - ring;
  return std::sqrt(q * q + p.z * p.z) - tube;
}
double CapsuleDistance(Vec3 p, Vec3 a, Vec3 b, double radius);
double EllipsoidDistance(Vec3 p, Vec3 centre, Vec3 radii);
double SmoothUnion(double a, double b, double k);

struct SdfSample {
  double distance;
  int material;  // the scene's own numbering
};

struct SurfaceHit {
  Vec3 point;
  Vec3 normal;
  int material;
};

// What a hit pixel becomes: a ramp and a brightness 0..1 along it.
struct Shade {
  Ramp ramp;
  double level;
};

struct Light {
  Vec3 direction = Normalized({-0.55, 0.65, 0.75});  // upper left, in front
  double ambient = 0.16;
  double diffuse = 0.72;
  double specular = 0.55;
  double shininess = 24;
  double rim = 0.18;
};

// Lambert + Blinn-Phong + a little rim light, for an orthographic viewer on +z.
double Lighting(Vec3 normal, const Light& light = {});

// One orthographic view: world units per pixel column; a row is 1.2 times
// taller, as the game's pixels are on a 4:3 screen.
struct View {
  int width, height;
  double unitsPerPixel = 1.0;
};

using Scene = std::function<SdfSample(Vec3)>;
using Shader = std::function<Shade(const SurfaceHit&)>;

// Traces 3x3 samples a pixel; a pixel is opaque when most samples hit.
Picture RenderScene(const View& view, const Scene& scene, const Shader& shader);

// A level 0..1 on a ramp, rounded to the nearest entry.
uint8_t RampIndex(Ramp ramp, double level);
// The same with a 4x4 ordered dither, for flat painted areas.
uint8_t DitheredRampIndex(Ramp ramp, double level, int x, int y);

}  // namespace assets
