/*
 * Draws the eight looping target animations. Each drawing function turns a cycle position into a
 * pose, describes the shape as a distance function and its colours as a shader, and hands both to
 * RenderScene; the lamp and the planet then get extra pixels painted on the finished picture.
 * DrawTargets spreads the frames over a few threads through one shared counter and finally copies
 * each first frame into the last place to close the loop. The drawing functions keep no state
 * between calls, and the threads depend on that.
 */
#include "tools/assets/targets.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/assets/shading.h"

namespace assets {
namespace {

// Lighting turned into a ramp level: full diffuse light sits high on the
// ramp and the specular highlight reaches the top.
double Level(Vec3 normal, const Light& light = {}) { return Clamp01(Lighting(normal, light) / 1.15); }

// ---- 1: a gold torus flipping over a tilted axis; half a turn repeats it.
Picture GoldTorus(double cycle) {
  // Half a turn carries the torus onto itself, so cycle 1 looks like cycle 0.
  const double flip = kPi * cycle;
  const double tilt = Radians(28);
  auto scene = [&](Vec3 p) {
    // The sample point is moved, not the torus, so the rotations are undone in reverse: first the
    // tilt, then the flip. The other scenes use negated angles for the same reason.
    const Vec3 q = RotateX(RotateZ(p, -tilt), -flip);
    return SdfSample{TorusDistance(q, 8.0, 3.1), 0};
  };
  Light light;
  light.shininess = 32;
  light.specular = 0.75;
  auto shader = [&](const SurfaceHit& hit) { return Shade{target::kGold, Level(hit.normal, light)}; };
  return RenderScene({32, 20}, scene, shader);
}

// ---- 2: a candy-striped torus spinning like a tossed coin, its stripes
// sliding round the ring.
Picture StripedTorus(double cycle) {
  const double turn = 2 * kPi * cycle;
  // The ring has eight stripes of 45 degrees, so a colour pair spans 90 degrees. A quarter turn
  // brings each stripe onto one of its own colour, and the loop closes.
  const double spin = 2 * kPi * cycle / 4;  // one stripe pair per cycle
  // Shared by scene and shader, so the stripes are fixed to the same rotated ring that was hit.
  auto local = [&](Vec3 p) { return RotateZ(RotateY(RotateX(p, Radians(-24)), -turn), -spin); };
  auto scene = [&](Vec3 p) { return SdfSample{TorusDistance(local(p), 8.2, 2.8), 0}; };
  auto shader = [&](const SurfaceHit& hit) {
    const Vec3 q = local(hit.point);
    const double around = std::atan2(q.y, q.x) + kPi;
    // The angle runs from 0 to 2 pi. At exactly 2 pi the floor gives 8, which is even like stripe
    // 0, so the seam shows no stray colour.
    const int stripe = static_cast<int>(std::floor(around / (2 * kPi) * 8)) % 2;
    return Shade{stripe == 0 ? target::kTeal : target::kRed, Level(hit.normal)};
  };
  return RenderScene({32, 20}, scene, shader);
}

// Letters are tubes along strokes in the z = 0 plane.
struct Stroke {
  Vec3 a, b;
};

// An approximate distance to an elliptical tube, exact only when rx equals ry. With radii 4.1 and
// 6.9, a point 1 unit outside the ring reads 1 on the x axis but about 0.59 on the y axis. It errs
// on the short side, and the tube comes out thicker at the top and bottom.
double EllipseRing(Vec3 p, Vec3 centre, double rx, double ry, double tube) {
  const Vec3 q = p - centre;
  const double ring = (std::sqrt(q.x * q.x / (rx * rx) + q.y * q.y / (ry * ry)) - 1.0) * std::min(rx, ry);
  return std::sqrt(ring * ring + q.z * q.z) - tube;
}

// ---- 3: "AO!" with the letters bouncing one after another.
Picture Exclamation(double cycle) {
  const double phase = 2 * kPi * cycle;
  const double yaw = Radians(18) * std::sin(phase);
  const double tube = 1.5;
  // 2.1 radians is about a third of a cycle, so the three letters are spread evenly over the
  // bounce.
  auto bob = [&](int letter) { return Vec3{0, 2.2 * std::sin(phase - letter * 2.1), 0}; };
  auto scene = [&](Vec3 p) {
    const Vec3 q = RotateY(p, -yaw);
    const Vec3 a = q - Vec3{-9.4, 0, 0} - bob(0);
    double d = 1e9;
    // The two legs and the crossbar of the A. At the bar's height the legs are about 2.6 from the
    // middle, so a bar ending at 2.2 runs into their tubes.
    const Stroke strokes[] = {{{-4.2, -7, 0}, {0, 7, 0}}, {{0, 7, 0}, {4.2, -7, 0}}, {{-2.2, -1.6, 0}, {2.2, -1.6, 0}}};
    for (const Stroke& s : strokes) d = std::min(d, CapsuleDistance(a, s.a, s.b, tube));
    d = std::min(d, EllipseRing(q - bob(1), {1.3, 0, 0}, 4.1, 6.9, tube));
    const Vec3 e = q - Vec3{10.6, 0, 0} - bob(2);
    d = std::min(d, CapsuleDistance(e, {0, 7, 0}, {0, -1.5, 0}, tube + 0.2));
    d = std::min(d, SphereDistance(e, {0, -6, 0}, tube + 0.35));
    return SdfSample{d, 0};
  };
  auto shader = [&](const SurfaceHit& hit) { return Shade{target::kRed, Level(hit.normal)}; };
  return RenderScene({32, 20}, scene, shader);
}

// ---- 4: a light bulb swinging on its cord, glowing and sending out rays.
Picture Lamp(double cycle) {
  const double phase = 2 * kPi * cycle;
  const double swing = Radians(16) * std::sin(phase);
  // Pulses between 0 and 1 twice a cycle, and drives both the glass and the length of the rays.
  const double glow = 0.5 + 0.5 * std::sin(2 * phase);
  // Twenty rows of 1.2 units reach up to y = 12, so the lamp hangs from a point just above the
  // picture.
  const Vec3 pivot{0, 13, 0};
  const Vec3 bulbLocal{0, -12.6, 0};
  auto local = [&](Vec3 p) { return RotateZ(p - pivot, -swing); };
  enum { kCord, kBase, kGlass };
  auto scene = [&](Vec3 p) {
    const Vec3 q = local(p);
    const double cord = CapsuleDistance(q, {0, 2, 0}, {0, -1.5, 0}, 0.45);
    const double base = CapsuleDistance(q, {0, -1.8, 0}, {0, -5.2, 0}, 2.4);
    // The smooth union rounds the joint between bulb and neck. Cord and base are joined by a plain
    // minimum below and keep sharp edges.
    const double glass = SmoothUnion(SphereDistance(q, bulbLocal, 4.6),
                                     CapsuleDistance(q, {0, -5.6, 0}, {0, -8.5, 0}, 2.5), 2.0);
    SdfSample s{cord, kCord};
    if (base < s.distance) s = {base, kBase};
    if (glass < s.distance) s = {glass, kGlass};
    return s;
  };
  auto shader = [&](const SurfaceHit& hit) {
    if (hit.material == kGlass) {
      // Lit from inside: brightest where the glass faces the viewer.
      const double core = std::max(0.0, hit.normal.z);
      return Shade{target::kGold, 0.45 + 0.25 * glow + 0.35 * core * core + 0.1 * Level(hit.normal)};
    }
    const Vec3 q = local(hit.point);
    // Brightness bands along the lamp's own axis, one about every 1.4 units, that read as a screw
    // thread on the base. The cord gets a flat 0.6 instead.
    const double thread = 0.75 + 0.25 * std::sin(q.y * 4.5);
    return Shade{target::kWhite, Level(hit.normal) * (hit.material == kBase ? thread : 0.6)};
  };
  Picture picture = RenderScene({32, 20}, scene, shader);

  // Rays round the bulb, on the transparent pixels only.
  const Vec3 bulb = RotateZ(bulbLocal, swing) + pivot;
  // World to pixel: the centre is at column 16, row 10, y grows upwards while rows grow downwards,
  // and a row is 1.2 units tall. The 0.5 is there because pixel x has its centre at x + 0.5.
  const double cx = 16 + bulb.x - 0.5, cy = 10 - bulb.y / 1.2 - 0.5;
  const double inner = 6.6, outer = 8.8 + 3.2 * glow;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      if (picture.At(x, y) != 0) continue;
      const double dx = x - cx, dy = (y - cy) * 1.2;
      const double r = std::sqrt(dx * dx + dy * dy);
      if (r < inner || r > outer) continue;
      const double angle = std::atan2(dy, dx) - swing + phase / 8;
      // The signed angle to the nearest of ten spokes 36 degrees apart, so it never exceeds 18
      // degrees.
      const double spoke = std::fabs(std::remainder(angle, 2 * kPi / 10));
      // Dividing by r keeps a ray about one unit wide at any distance; the 0.03 lets it broaden
      // slightly outwards. At r = 10 the half width is 0.08 radians, or 0.8 units.
      if (spoke > 0.5 / r + 0.03) continue;
      // Fades from 0.85 at the glass to 0.45 at the tip. The outer radius is at least 8.8 against
      // an inner 6.6, so the division is sound.
      picture.At(x, y) = RampIndex(target::kGold, 0.85 - 0.4 * (r - inner) / (outer - inner));
    }
  return picture;
}

// Stroke list of a question mark: an arc over the top, then down to the stem.
double QuestionMarkTube(Vec3 p, double tube) {
  double d = 1e9;
  Vec3 previous{};
  bool first = true;
  const Vec3 centre{0, 7.8, 0};
  const double radius = 9.6;
  // Runs clockwise from the upper left over the top to the lower right in steps of 10 degrees, 22
  // short capsules in all. The last point is kept for the stroke that leads to the stem.
  for (int degrees = 160; degrees >= -60; degrees -= 10) {
    const Vec3 point = centre + Vec3{radius * std::cos(Radians(degrees)), radius * std::sin(Radians(degrees)), 0};
    if (!first) d = std::min(d, CapsuleDistance(p, previous, point, tube));
    previous = point;
    first = false;
  }
  d = std::min(d, CapsuleDistance(p, previous, {0.6, -4.0, 0}, tube));
  d = std::min(d, CapsuleDistance(p, {0.6, -4.0, 0}, {0.4, -8.2, 0}, tube));
  return d;
}

// ---- 5: a violet question mark rocking to and fro, with a gold dot.
Picture QuestionMark(double cycle) {
  const double phase = 2 * kPi * cycle;
  const double yaw = Radians(55) * std::sin(phase);
  // Rises and falls twice for each rocking. The mark reaches from -20.9 to 20.8, and 40 rows show
  // -24 to 24, so a larger lift than about 3 would cut it off.
  const double lift = 1.8 * std::sin(2 * phase);
  enum { kHook, kDot };
  auto scene = [&](Vec3 p) {
    const Vec3 q = RotateY(p - Vec3{0, lift, 0}, -yaw);
    const double hook = QuestionMarkTube(q, 3.4);
    const double dot = SphereDistance(q, {0.4, -17.0, 0}, 3.9);
    // A plain minimum keeps the dot apart from the hook: the stem ends at -11.6 and the dot begins
    // at -13.1.
    return hook < dot ? SdfSample{hook, kHook} : SdfSample{dot, kDot};
  };
  Light light;
  light.specular = 0.7;
  auto shader = [&](const SurfaceHit& hit) {
    return Shade{hit.material == kHook ? target::kViolet : target::kGold, Level(hit.normal, light)};
  };
  return RenderScene({64, 40}, scene, shader);
}

// ---- 6: a face that turns its head, blinks and smiles.
Picture Face(double cycle) {
  const double phase = 2 * kPi * cycle;
  const double yaw = Radians(20) * std::sin(phase);
  const double nod = Radians(6) * std::sin(2 * phase);
  // Ranges from 0.1 to 1, so the mouth never closes completely; brows, mouth and cheeks all follow
  // it.
  const double smile = 0.55 + 0.45 * std::sin(phase + 1.0);
  double blink = 0;
  // Half a sine wave: 0 at cycle 0.6, 1 at 0.68 and 0 again at 0.76. With 36 frames it shows in
  // five of them, k = 22 to 26.
  if (cycle > 0.6 && cycle < 0.76) blink = std::sin(kPi * (cycle - 0.6) / 0.16);
  // The pupils move back by half the turn of the head, in degrees: a yaw of 20 puts them at -10.
  const double gazeDegrees = -0.5 * yaw * 180 / kPi;  // the eyes keep looking at the player
  auto local = [&](Vec3 p) { return RotateX(RotateY(p, -yaw), -nod); };
  enum { kHead, kNose, kEar };
  const double r = 17.5;
  auto scene = [&](Vec3 p) {
    const Vec3 q = local(p);
    const double head = EllipsoidDistance(q, {0, 0, 0}, {r, r * 1.06, r});
    const double nose = EllipsoidDistance(q, {0, -1.5, r - 0.8}, {2.6, 3.4, 3.0});
    const double ears = std::min(EllipsoidDistance(q, {r - 0.5, 0, -1}, {3.0, 4.8, 2.4}),
                                 EllipsoidDistance(q, {-r + 0.5, 0, -1}, {3.0, 4.8, 2.4}));
    double d = SmoothUnion(head, nose, 1.5);
    // The material is picked from the separate distances, since the blended one no longer tells
    // which part is nearest. Only kHead gets the painted features; nose and ears return plain skin
    // at once.
    int material = nose < head ? kNose : kHead;
    if (ears < d) material = kEar;
    d = SmoothUnion(d, ears, 1.0);
    return SdfSample{d, material};
  };
  Light skinLight;
  skinLight.specular = 0.3;
  skinLight.shininess = 14;
  auto shader = [&](const SurfaceHit& hit) {
    const double light = Level(hit.normal, skinLight);
    if (hit.material != kHead) return Shade{target::kSkin, light};
    const Vec3 q = local(hit.point);
    // Features are painted by longitude and latitude in the head's own frame, so they turn with
    // it. The first return wins, and so the order of the tests is the layering: hair over brows,
    // brows over eyes, eyes over mouth and cheeks.
    const Vec3 n = Normalized(q);
    const double lon = std::atan2(n.x, n.z) * 180 / kPi;  // 0 faces the viewer
    const double lat = std::asin(std::clamp(n.y, -1.0, 1.0)) * 180 / kPi;
    // Hair: a cap with a wavy fringe, and all of the back.
    const double fringe = 30 + 5 * std::sin(Radians(lon * 7)) - 0.08 * std::fabs(lon);
    if (lat > fringe || std::fabs(lon) > 100) return Shade{target::kGold, light * 0.85};
    for (int side = -1; side <= 1; side += 2) {
      const double ex = lon - side * 23, ey = lat - 9;
      // Brows.
      const double browY = 25 + 3 * std::cos(Radians(ex * 6)) + 2 * smile;
      if (std::fabs(ex) < 12 && std::fabs(lat - browY) < 2.4) return Shade{target::kGold, light * 0.5};
      const double eye = (ex * ex) / (11.0 * 11.0) + (ey * ey) / (13.0 * 13.0);
      if (eye < 1) {
        // The lid comes down from the top of the eye, where ey is 13. At blink 0 nothing is
        // covered, at 0.5 the limit is 0 and the upper half is shut, at 1 it is -13 and the eye is
        // closed.
        if (ey > 13.0 - 26 * blink) return Shade{target::kSkin, light * 0.85};  // lid
        const double px = ex - gazeDegrees, py = ey + 1;
        const double pupil = px * px + py * py;
        // Must come before the pupil test, whose larger circle contains the glint.
        if (pupil < 2.6 * 2.6 && px < -1.2 && py > 1.2) return Shade{target::kWhite, 1.0};  // glint
        if (pupil < 6.4 * 6.4) return Shade{target::kBlue, 0.18 + 0.25 * light};
        return Shade{target::kWhite, 0.55 + 0.45 * light};
      }
    }
    // Mouth: a crescent whose lower lip drops as the smile widens.
    const double m = lon / 30;
    if (std::fabs(m) < 1) {
      // The upper edge curves from latitude -19 in the middle to -12 at the corners. The opening
      // below it is 5.8 degrees deep at the faintest smile and 13 at the widest, shrinking to
      // nothing at the corners.
      const double top = -19 + 7 * m * m;
      const double bottom = top - (5 + 8 * smile) * (1 - m * m);
      if (lat < top && lat > bottom) {
        if (lat > top - 3.0 && std::fabs(m) < 0.7) return Shade{target::kWhite, 0.75 + 0.25 * light};  // teeth
        return Shade{target::kRed, 0.2 + 0.3 * light};
      }
      // The lower lip, a band 3 degrees deep just under the opening.
      if (lat <= bottom && lat > bottom - 3.0) return Shade{target::kRed, 0.45 + 0.4 * light};
    }
    // Cheeks flush with the smile.
    for (int side = -1; side <= 1; side += 2) {
      const double cx = lon - side * 38, cy = lat + 8;
      // The limit is a squared radius: 7 degrees at a full smile, about 2.2 at the faintest.
      if (cx * cx + cy * cy < 49 * smile) return Shade{target::kRed, 0.55 + 0.35 * light};
    }
    return Shade{target::kSkin, light};
  };
  return RenderScene({64, 40}, scene, shader);
}

// ---- 7: a planet spinning with a moon going round it.
Picture Orbit(double cycle) {
  const double phase = 2 * kPi * cycle;
  const double axisTilt = Radians(22), orbitTilt = Radians(16);
  const double planetRadius = 13.5, moonRadius = 3.8, orbitRadius = 24.5;
  auto orbitPoint = [&](double angle) {
    return RotateZ(RotateX(Vec3{orbitRadius * std::cos(angle), 0, orbitRadius * std::sin(angle)}, orbitTilt),
                   Radians(-8));
  };
  // The quarter-turn offset starts the moon at its nearest to the viewer, in front of the planet.
  const Vec3 moon = orbitPoint(phase + kPi / 2);
  // The tilt is undone before the spin, so the axis stays still while the surface turns about it.
  auto planetLocal = [&](Vec3 p) { return RotateY(RotateZ(p, -axisTilt), -phase); };
  enum { kPlanet, kMoon };
  auto scene = [&](Vec3 p) {
    const double planet = SphereDistance(p, {}, planetRadius);
    const double satellite = SphereDistance(p, moon, moonRadius);
    return planet < satellite ? SdfSample{planet, kPlanet} : SdfSample{satellite, kMoon};
  };
  Light light;
  light.direction = Normalized({-0.75, 0.35, 0.55});
  light.ambient = 0.1;
  light.specular = 0.35;
  light.rim = 0.3;
  auto shader = [&](const SurfaceHit& hit) {
    const double level = Level(hit.normal, light);
    if (hit.material == kMoon) {
      // Measured from the moon's centre without any rotation, so the craters keep facing the same
      // way along the whole orbit.
      const Vec3 q = Normalized(hit.point - moon);
      const double craters = std::sin(q.x * 9 + 1) * std::sin(q.y * 8 + 2) * std::sin(q.z * 7);
      return Shade{target::kWhite, level * (craters > 0.25 ? 0.7 : 1.0)};
    }
    const Vec3 q = Normalized(planetLocal(hit.point));
    // Polar caps, beyond about 59 degrees of latitude on either side.
    if (std::fabs(q.y) > 0.86) return Shade{target::kWhite, level * 0.95};
    const double land = std::sin(q.x * 4.1 + q.y * 1.7) + std::sin(q.z * 3.3 - q.x * 2.1 + 1.3) +
                        0.6 * std::sin(q.y * 6.5 + q.z * 5.0) + 0.4 * std::sin(q.x * 9 - q.z * 7 + 0.5);
    if (land > 0.7) return Shade{target::kGreen, level};
    // Values from 0.45 to 0.7 lie just outside the land and give the coasts a slightly brighter
    // blue.
    return Shade{target::kBlue, level * (land > 0.45 ? 1.1 : 1.0)};
  };
  Picture picture = RenderScene({64, 40}, scene, shader);

  // The moon's path, dotted, where it runs over empty space or in front of the planet.
  for (int step = 0; step < 120; step += 2) {
    const Vec3 p = orbitPoint(2 * kPi * step / 120);
    const int x = static_cast<int>(std::floor(32 + p.x)), y = static_cast<int>(std::floor(20 - p.y / 1.2));
    if (!picture.Inside(x, y)) continue;
    const uint8_t under = picture.At(x, y);
    // The planet is recognised by colour, so the white caps do not count and dots skip them. The
    // moon and dots already drawn are white too and are left alone.
    const bool overPlanet = target::kBlue.Holds(under) || target::kGreen.Holds(under);
    // On empty space a dot is drawn at any depth; over the planet only on the viewer's side, where
    // z is positive.
    if (under == 0 || (overPlanet && p.z > 0)) picture.At(x, y) = RampIndex(target::kWhite, 0.45);
  }
  return picture;
}

// ---- 8: a white duck paddling along, bobbing and flapping.
Picture Duck(double cycle) {
  const double phase = 2 * kPi * cycle;
  const double bob = 1.0 * std::sin(phase);
  // A quarter cycle ahead of the bob, so the duck tilts most while passing its middle height.
  const double rock = Radians(5) * std::sin(phase + kPi / 2);
  // From 0 to 55 degrees and back, twice a cycle; the wing never swings below its rest position.
  const double flap = Radians(55) * (0.5 + 0.5 * std::sin(2 * phase));
  auto local = [&](Vec3 p) { return RotateZ(p - Vec3{0, bob, 0}, -rock); };
  enum { kBody, kWing, kBeak, kHead };
  const Vec3 headCentre{6.4, 4.6, 0};
  auto scene = [&](Vec3 p) {
    const Vec3 q = local(p);
    const double body = EllipsoidDistance(q, {-2.0, -3.2, 0}, {9.6, 5.0, 6.0});
    const double tail = EllipsoidDistance(RotateZ(q - Vec3{-10.5, -0.8, 0}, Radians(-35)), {}, {3.6, 1.8, 2.6});
    const double neck = CapsuleDistance(q, {4.5, -1.5, 0}, {6.0, 3.0, 0}, 2.6);
    const double head = SphereDistance(q, headCentre, 4.5);
    const double beak = EllipsoidDistance(q, {10.8, 3.4, 0}, {3.4, 1.5, 1.9});
    // The wing hinges at its front top edge and lifts about the duck's length.
    const Vec3 hinge{-1.0, -0.6, 5.2};
    // Subtracting the hinge puts it at the origin, so the rotation swings the wing about that
    // point instead of the duck's centre.
    const Vec3 w = RotateX(q - hinge, -flap);
    const double wing = EllipsoidDistance(RotateZ(w, Radians(12)), {-3.8, -1.2, 0.8}, {6.6, 3.0, 1.4});
    double d = SmoothUnion(SmoothUnion(body, tail, 2.0), SmoothUnion(neck, head, 1.5), 2.0);
    // The head label only decides where the eye may appear, as head and body are otherwise shaded
    // alike. Neck points nearer to the head than to the body carry it too.
    SdfSample s{d, head < body ? kHead : kBody};
    if (beak < s.distance) s = {beak, kBeak};
    if (wing < s.distance) s = {wing, kWing};
    return s;
  };
  auto shader = [&](const SurfaceHit& hit) {
    // White feathers: bright even in shade.
    const double level = 0.22 + 0.85 * Level(hit.normal);
    switch (hit.material) {
      case kBeak: return Shade{target::kGold, Level(hit.normal) * 1.1};
      case kWing: return Shade{target::kWhite, level * 0.78};
      case kHead: {
        const Vec3 n = Normalized(local(hit.point) - headCentre);
        // A cone of about 17 degrees round a direction up, forward and towards the viewer: the
        // single visible eye.
        if (Dot(n, Normalized({0.42, 0.38, 0.82})) > 0.955) return Shade{target::kBlue, 0.15};
        return Shade{target::kWhite, level};
      }
      default: return Shade{target::kWhite, level};
    }
  };
  return RenderScene({32, 20}, scene, shader);
}

// One animation: frame k of F at cycle (k - 1) / (F - 1), 1 excluded.
struct Target {
  const char* fileName;
  // Each drawing function passes its own view size to RenderScene, so a size changed here must be
  // changed there as well.
  int width, height, frames;
  Picture (*draw)(double cycle);
};
constexpr Target kTargets[] = {
    {"torus1.mif", 32, 20, 40, GoldTorus},      {"torus2.mif", 32, 20, 40, StripedTorus},
    {"ao!.mif", 32, 20, 40, Exclamation},       {"lamp.mif", 32, 20, 40, Lamp},
    {"question.mif", 64, 40, 36, QuestionMark}, {"face.mif", 64, 40, 36, Face},
    {"orbit.mif", 64, 40, 40, Orbit},           {"duck.mif", 32, 20, 40, Duck},
};
// Drawing the frames is nearly all of the tool's time; a few threads share
// it (the machine builds and tests beside it).
constexpr unsigned kMaxThreads = 4;

}  // namespace

// Returns the animations in the order of kTargets. If a drawing fails, its exception is rethrown
// here only after all threads have ended.
std::vector<Animation> DrawTargets() {
  struct Job {
    size_t target;
    int k;  // frame k + 1
  };
  std::vector<Animation> targets;
  std::vector<Job> jobs;
  for (size_t t = 0; t < std::size(kTargets); ++t) {
    const Target& target = kTargets[t];
    // All frame slots exist before a thread starts. No vector grows while the threads run and each
    // job writes a slot of its own, so the frames need no lock.
    targets.push_back(
        {target.fileName, target.width, target.height, std::vector<Picture>(static_cast<size_t>(target.frames))});
    // The last frame gets no job, as it is copied at the end: six animations of 39 and two of 35
    // make 304 jobs.
    for (int k = 0; k < target.frames - 1; ++k) jobs.push_back({t, k});
  }
  // Each frame is a pure function of its cycle: the same bytes whichever
  // thread draws it.
  std::atomic<size_t> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto work = [&] {
    try {
      // The atomic increment hands each job to exactly one thread, and a thread with quick frames
      // simply takes more of them.
      for (size_t j = next++; j < jobs.size(); j = next++) {
        const Target& target = kTargets[jobs[j].target];
        const int k = jobs[j].k;
        targets[jobs[j].target].frames[static_cast<size_t>(k)] = target.draw(static_cast<double>(k) /
                                                                             (target.frames - 1));
      }
    } catch (...) {
      // An exception that left a helper thread would terminate the program. The first one is kept
      // for the caller, and moving the counter to the end makes the other threads stop after their
      // current frame.
      std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
      next = jobs.size();
    }
  };
  // hardware_concurrency may return 0 when the number is unknown; the clamp makes that 1.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(work);
  // The calling thread draws as well, which is why the loop above starts one helper fewer.
  work();
  // After the joins no thread touches the frames or the stored failure, so both can be read
  // without the lock.
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
  // The last frame repeats the first.
  for (Animation& animation : targets) animation.frames.back() = animation.frames.front();
  return targets;
}

}  // namespace assets
