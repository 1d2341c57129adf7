// Shots, the hit test, the guns.
#pragma once

#include <cstdint>
#include <string_view>

struct Gun {
  std::string_view name;
  double reloadSeconds;
};
constexpr int kGunCount = 3;
// Guns 1..3; any other number gives gun 1.
const Gun& GunTable(int gun);
// 25 for animations 1..4, 10 for 5..7, nothing for 8.
uint16_t PointsFor(uint8_t animation);

// Fires at the crosshair whose top-left cell is (cornerX, cornerY): starts
// the reload, then scores, removes and flashes every target hit.
void Shoot(int16_t cornerX, int16_t cornerY);
