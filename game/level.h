// One game: levels, the frame loop, the bonus, the end of the game.
#pragma once

#include <cstdint>

struct LevelRow {
  int32_t timeLeft;
  uint8_t levelTargets;
};
constexpr int kTableLevels = 8;
// Rows 1..8; levels above 8 set nothing.
const LevelRow& LevelTable(int level);

void PlayGame();
