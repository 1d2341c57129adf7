// One game: levels, the frame loop, the bonus, the end of the game.
#pragma once

#include <cstdint>

struct LevelRow {
  int32_t timeLeft;
  uint8_t levelTargets;
};
constexpr int kTableLevels = 8;
// Rows 1..8; nullptr for the levels that set nothing (above 8, and 0).
const LevelRow* LevelTable(int level);

// The BIOS count restarts at midnight.
constexpr uint32_t kTicksPerDay = 1573040;
constexpr double kTicksPerSecond = 18.2;

// Ticks from `since` to `now`, a day added when the count restarted at
// midnight in between.
int64_t TicksBetween(int32_t since, uint32_t now);
double SecondsBetween(int32_t since, uint32_t now);

void PlayGame();

// The pieces of PlayGame, for the tests and the benchmark.
void StartLevel();
uint8_t LevelTargets();
int32_t LastCountdownTick();
// One pass of the frame loop. False when the loop ends (Esc held, no time
// or no target left) before the pass does anything else.
bool RunFramePass(bool waitForRetrace = true);
