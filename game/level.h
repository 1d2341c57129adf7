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

constexpr double kTicksPerSecond = 18.2;

// Ticks from `since` to `now`, a day added when the count restarted at
// midnight in between.
int64_t TicksBetween(int32_t since, uint32_t now);
// A whole second counted: 19 ticks, as whole ticks are compared with 18.2.
bool SecondCounted(int32_t lastTick, uint32_t now);
// The gun `gun` fired at `shotTick` is ready again at `now`.
bool GunReloaded(int32_t shotTick, uint32_t now, uint8_t gun);

// Levels until one is not cleared; the game over's hiscores and savegame
// are the main cycle's.
void PlayGame();

// The pieces of PlayGame, for the tests and the benchmark.
void StartLevel();
uint8_t LevelTargets();
int32_t LastCountdownTick();
// One pass of the frame loop. False when the loop ends (Esc held, no time
// or no target left) before the pass does anything else.
bool RunFramePass(bool waitForRetrace = true);
// After the frame loop: with no target left the level is cleared (bonus,
// next level) and the answer is true; otherwise the game is over.
bool EndLevel();
