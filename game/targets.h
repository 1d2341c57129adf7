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

ObjectRecord& Target(int number);  // 1..50
ObjectRecord* TargetArray();       // records 1..50 back to back
uint8_t LiveTargets();
void SetLiveTargets(uint8_t count);

void CreateTarget(uint8_t sizeClass);
void UpdateTargets();
void StepPath(int number);
void RemoveTarget(int number);
double DegToRad(double degrees);
