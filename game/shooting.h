// Shots, the hit test, the guns.
#pragma once

#include <cstdint>
#include <string_view>

struct Gun {
  std::string_view name;
  double reloadSeconds;
};
const Gun& GunTable(int gun);  // 1..3
uint16_t PointsFor(uint8_t animation);

void Shoot(int16_t cornerX, int16_t cornerY);
