#include "game/targets.h"

#include <cmath>
#include <numbers>
#include <string>

#include "animation/animation.h"
#include "game/exact_trig.h"
#include "game/game_state.h"
#include "graphics/frame_buffer.h"
#include "platform/platform.h"
#include "services/event_log.h"
#include "services/number_text.h"

namespace {

ObjectRecord targets[kMaxTargets]{};  // targets[0] is target 1
uint8_t liveTargets = 0;

struct Offset {
  double x, y;
};

// As DegToRad, for the compiler too.
constexpr double Radians(int degrees) { return static_cast<double>(degrees) * std::numbers::pi / 180.0; }

// The four closed curves; k * a is formed as an integer before it becomes
// radians, as the paths were tuned that way. Trig is the run time's kept
// values or the compiler's evaluation: the same bits.
template <typename Trig>
constexpr Offset PathOffset(uint8_t path, int a) {
  switch (path) {
    case 1:
      return {20 * Trig::Cos(Radians(a)) - 30 * Trig::Sin(Radians(-2 * a)),
              30 * Trig::Sin(Radians(a)) + 20 * Trig::Cos(Radians(2 * a))};
    case 2:
      return {60 * Trig::Cos(Radians(2 * a)) - 20 * Trig::Sin(Radians(-a)),
              50 * Trig::Sin(Radians(a)) + 50 * Trig::Cos(Radians(a))};
    case 3:
      // 50 scales the angle inside the sine: a one-pixel sideways jitter.
      return {40 * Trig::Cos(Radians(3 * a)) - Trig::Sin(50 * Radians(-a)),
              25 * Trig::Sin(Radians(-a)) + 30 * Trig::Cos(Radians(a))};
    default:  // 4
      return {10 * Trig::Cos(Radians(a)) - 30 * Trig::Sin(Radians(-2 * a)),
              30 * Trig::Sin(Radians(a)) + 10 * Trig::Cos(Radians(2 * a))};
  }
}

struct RunTimeTrig {
  static double Sin(double x) { return exacttrig::Sin(x); }
  static double Cos(double x) { return exacttrig::Cos(x); }
};
struct CompileTimeTrig {
  static constexpr double Sin(double x) { return exacttrig::ComputeSin(x); }
  static constexpr double Cos(double x) { return exacttrig::ComputeCos(x); }
};

// std::lround, which the compiler cannot evaluate before C++23: to the
// nearest integer, halves away from zero. v - trunc(v) is exact.
constexpr int32_t RoundHalfAway(double v) {
  auto whole = static_cast<int64_t>(v);
  const double rest = v - static_cast<double>(whole);
  if (rest >= 0.5) ++whole;
  if (rest <= -0.5) --whole;
  return static_cast<int32_t>(whole);
}

// A curve's offset depends on nothing but the path and the angle, and its
// trigonometry costs more than drawing the target: every point a target
// reaches in play (angles 0..360) is rounded once, by the compiler.
struct PathTable {
  PathPoint points[4][kAngleSteps];
};

constexpr PathTable MakePathTable() {
  PathTable table{};
  for (uint8_t path = 1; path <= 4; ++path)
    for (int angle = 0; angle < kAngleSteps; ++angle) {
      const Offset offset = PathOffset<CompileTimeTrig>(path, angle);
      table.points[path - 1][angle] = {RoundHalfAway(offset.x), RoundHalfAway(offset.y)};
    }
  return table;
}

constexpr PathTable kPathTable = MakePathTable();

PathPoint PointOf(uint8_t path, int angle) {
  if (angle < 0 || angle >= kAngleSteps) return ComputedPathPoint(path, angle);
  return kPathTable.points[path - 1][angle];
}

uint8_t DrawAnimationNumber(uint8_t sizeClass) {
  switch (sizeClass) {
    case 1: return static_cast<uint8_t>(1 + Random(4));
    case 2: return static_cast<uint8_t>(5 + Random(3));
    default:
      if (sizeClass >= 10 && sizeClass <= 9 + kAnimationCount) return static_cast<uint8_t>(sizeClass - 9);
      // Classes that name no animation of the table draw from all eight.
      return static_cast<uint8_t>(1 + Random(kAnimationCount));
  }
}

}  // namespace

ObjectRecord& Target(int number) { return targets[number - 1]; }
ObjectRecord* TargetArray() { return targets; }
uint8_t LiveTargets() { return liveTargets; }
void SetLiveTargets(uint8_t count) { liveTargets = count; }

double DegToRad(double degrees) { return degrees * std::numbers::pi / 180.0; }

PathPoint ComputedPathPoint(uint8_t path, int angle) {
  const Offset offset = PathOffset<RunTimeTrig>(path, angle);
  return {static_cast<int32_t>(std::lround(offset.x)), static_cast<int32_t>(std::lround(offset.y))};
}

PathPoint TablePathPoint(uint8_t path, int angle) { return kPathTable.points[path - 1][angle]; }

void CreateTarget(uint8_t sizeClass) {
  if (liveTargets >= kMaxTargets) return;
  ++liveTargets;
  ObjectRecord& target = targets[liveTargets - 1];
  // The draws come in this order so that a seed gives the same level.
  target.animation = DrawAnimationNumber(sizeClass);
  target.frame = static_cast<uint8_t>(Random(20));
  target.path = static_cast<uint8_t>(1 + Random(4));
  target.angle = static_cast<int16_t>(Random(360));
  target.x = static_cast<int16_t>(7 + Random(296));
  target.y = static_cast<int16_t>(40 + Random(147));
  target.startX = target.x;
  target.startY = target.y;
  LogLine("[main] animation created. size " + NumberToText(sizeClass) + ", type " + NumberToText(target.animation) +
          ", xc " + NumberToText(target.x) + ", yc " + NumberToText(target.y) + ", path " + NumberToText(target.path) +
          ".");
}

void StepPath(int number) {
  ObjectRecord& target = Target(number);
  if (target.path >= 1 && target.path <= 4) {
    const PathPoint offset = PointOf(target.path, target.angle);
    target.x = static_cast<int16_t>(target.startX + offset.x);
    target.y = static_cast<int16_t>(target.startY + offset.y);
  }
  // 360 and 0 are the same point: the target rests there one extra pass.
  ++target.angle;
  if (target.angle == kAngleSteps) target.angle = 0;
}

void UpdateTargets() {
  const int count = liveTargets;
  for (int i = 1; i <= count; ++i) {
    StepPath(i);
    ObjectRecord& target = Target(i);
    AnimationRecord& animation = Animation(target.animation);
    const int next = target.frame + 1;
    target.frame = next > animation.frameCount ? 1 : static_cast<uint8_t>(next);
    SetAnimationFrame(animation, target.frame);
    SetAnimationPosition(animation, target.x, target.y);
    DrawAnimation(animation, WorkBuffer());
  }
  Game().lastTargetCount = liveTargets;
}

void RemoveTarget(int number) {
  if (number < 1 || number > liveTargets) return;
  for (int j = number; j < liveTargets; ++j) targets[j - 1] = targets[j];
  --liveTargets;
}
