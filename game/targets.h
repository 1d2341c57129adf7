// Flying targets and their paths.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct ObjectRecord {
  uint8_t animation;  // 1..8
  uint8_t frame;
  uint8_t path;  // 1..4
  int16_t angle;
  int16_t x, y;
  int16_t startX, startY;
};
#pragma pack(pop)
static_assert(sizeof(ObjectRecord) == 13);

constexpr int kMaxTargets = 50;
// The angle runs 0..360: 361 steps a cycle.
constexpr int16_t kAngleSteps = 361;

ObjectRecord& Target(int number);  // 1..50
ObjectRecord* TargetArray();       // records 1..50 back to back
uint8_t LiveTargets();
void SetLiveTargets(uint8_t count);

// Appends one target unless 50 are live. Size class 1: animations 1..4,
// 2: 5..7, 10..17: the single animation class - 9; any other class draws
// from all eight like class 3.
void CreateTarget(uint8_t sizeClass);
// Moves, animates and draws every live target into the work buffer, then
// records the count in the game state.
void UpdateTargets();
void StepPath(int number);
// A point of curve `path` (1..4) at `angle`, rounded: offset from the
// target's start. StepPath takes angles 0..360 from a table the compiler
// built; the tests hold it to the points computed at run time.
struct PathPoint {
  int32_t x, y;
};
PathPoint TablePathPoint(uint8_t path, int angle);  // angle 0..360
PathPoint ComputedPathPoint(uint8_t path, int angle);
// Keeps the order of the others; the former last record keeps its bytes.
void RemoveTarget(int number);
double DegToRad(double degrees);
