// The running game's values, written as they lie by the savegame.
#pragma once

#include <bit>
#include <cstdint>

#pragma pack(push, 1)
struct GameState {
  uint16_t score;
  int32_t timeLeft;
  uint8_t gun;       // 1..3
  int32_t shotTick;  // 0: the gun is ready
  uint8_t level;
  uint16_t lastTargetCount;
};
#pragma pack(pop)
static_assert(sizeof(GameState) == 14);
static_assert(std::endian::native == std::endian::little, "files are images of little-endian records");

// The one block for the whole run.
GameState& Game();
