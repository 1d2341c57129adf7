#include "game/level.h"

#include <string>

#include "game/game_state.h"
#include "game/menu.h"
#include "game/shooting.h"
#include "game/targets.h"
#include "graphics/font.h"
#include "graphics/frame_buffer.h"
#include "platform/platform.h"
#include "services/event_log.h"
#include "services/number_text.h"

namespace {

constexpr LevelRow kLevelRows[kTableLevels] = {
    {70, 25}, {60, 30}, {50, 28}, {40, 25}, {30, 20}, {20, 15}, {10, 10}, {5, 30},
};

constexpr uint8_t kPanelColour = 240;
constexpr uint8_t kCrosshairReady = 15;
constexpr uint8_t kCrosshairReloading = 8;
constexpr int kCrosshairHalf = 4;
constexpr uint8_t kTargetSizeClass = 3;

uint8_t levelTargets = 0;
int32_t lastCountdownTick = 0;

void DrawScorePanel(FrameBuffer& page) {
  const GameState& game = Game();
  DrawText(NumberToText(game.score), 20, 7, kPanelColour, page);
  DrawText(NumberToText(game.level), 60, 7, kPanelColour, page);
  DrawText(NumberToText(game.timeLeft), 20, 24, kPanelColour, page);
  DrawText(NumberToText(LiveTargets()), 50, 24, kPanelColour, page);
}

void PayBonus() {
  GameState& game = Game();
  // The product wraps like the 16-bit score it is added to.
  const uint32_t bonus = static_cast<uint32_t>(game.timeLeft) * 10u;
  game.score = static_cast<uint16_t>(game.score + bonus);
  ++game.level;
}

// Seconds are whole ticks divided by 18.2, compared with a number of seconds.
double SecondsBetween(int32_t since, uint32_t now) {
  return static_cast<double>(TicksBetween(since, now)) / kTicksPerSecond;
}

}  // namespace

const LevelRow* LevelTable(int level) {
  if (level < 1 || level > kTableLevels) return nullptr;
  return &kLevelRows[level - 1];
}

int64_t TicksBetween(int32_t since, uint32_t now) {
  int64_t difference = static_cast<int64_t>(now) - since;
  if (difference < 0) difference += kTicksPerDay;
  return difference;
}

bool SecondCounted(int32_t lastTick, uint32_t now) { return SecondsBetween(lastTick, now) >= 1.0; }

bool GunReloaded(int32_t shotTick, uint32_t now, uint8_t gun) {
  return SecondsBetween(shotTick, now) >= GunTable(gun).reloadSeconds;
}

uint8_t LevelTargets() { return levelTargets; }
int32_t LastCountdownTick() { return lastCountdownTick; }

void StartLevel() {
  LevelStarted();
  GameState& game = Game();
  SetLiveTargets(0);
  // The larger ratio makes the crosshair slower.
  if (MouseSpeed() == kMouseSlow) MouseSetRatio(32, 64);
  if (MouseSpeed() == kMouseFast) MouseSetRatio(8, 16);
  LogLine("[main] mouse mickey ratio set.");
  // From level 9 on nothing is set: the time left of the level before and
  // the target number of level 8 carry over.
  if (const LevelRow* row = LevelTable(game.level)) {
    game.timeLeft = row->timeLeft;
    levelTargets = row->levelTargets;
  }
  LogLine("[main] level initialized.");
  for (int i = 0; i < levelTargets + 1; ++i) CreateTarget(kTargetSizeClass);
  LogLine("[main] timing started.");
  lastCountdownTick = static_cast<int32_t>(ReadTicks());
}

bool RunFramePass(bool waitForRetrace) {
  GameState& game = Game();
  if (ReadScanCode() == kEscScanCode) return false;
  if (game.timeLeft <= 0) return false;
  if (LiveTargets() == 0) return false;

  int16_t mouseX = 0;
  int16_t mouseY = 0;
  uint16_t buttons = 0;
  MouseGetState(mouseX, mouseY, buttons);
  // Driver units are half pixels across; the centre cell sits on the mouse.
  const auto cornerX = static_cast<int16_t>((mouseX >> 1) - kCrosshairHalf);
  const auto cornerY = static_cast<int16_t>(mouseY - kCrosshairHalf);
  const bool leftDown = (buttons & 1) != 0;

  UpdateTargets();
  // The button is a level: held down it fires whenever the gun is ready.
  if (leftDown && game.shotTick == 0) Shoot(cornerX, cornerY);
  // After the shot: no shot is fired in the pass in which the reload ends.
  if (game.shotTick > 0 && GunReloaded(game.shotTick, ReadTicks(), game.gun)) game.shotTick = 0;

  FrameBuffer& work = WorkBuffer();
  DrawScorePanel(work);
  DrawCrosshair(cornerX, cornerY, game.shotTick > 0 ? kCrosshairReloading : kCrosshairReady, work);
  CopyBuffer(work, DisplayPage());
  if (waitForRetrace) WaitRetrace();
  CopyBuffer(BackgroundBuffer(), work);

  // Tested once a pass with whole ticks: a counted second is 19 ticks.
  const uint32_t now = ReadTicks();
  if (SecondCounted(lastCountdownTick, now)) {
    --game.timeLeft;
    lastCountdownTick = static_cast<int32_t>(now);
  }
  return true;
}

bool EndLevel() {
  // Cleared counts first, also when the time ran out in the same pass.
  if (LiveTargets() != 0) return false;
  PayBonus();
  LogLine("[main] all objects destroyed -> next level.");
  return true;
}

void PlayGame() {
  SeedRandom();
  do {
    StartLevel();
    while (RunFramePass()) {
    }
  } while (EndLevel());
  LogLine("[main] timing stopped.");
}
