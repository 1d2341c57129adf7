// The savegame file, written after every game.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/game_state.h"

#pragma pack(push, 1)
struct SaveGameHeader {
  char text[30];
  uint8_t zero1[4];
  uint8_t nameLength;
  char name[12];
  uint8_t crosshairShape;
  GameState game;
  uint8_t zero2[2];
};
#pragma pack(pop)
// The other fields take 50 bytes packed, so a GameState of a size other than 14 stops the build
// here.
static_assert(sizeof(SaveGameHeader) == 64);

constexpr std::string_view kSaveGameFileName = "vuro001.sav";

void SaveGame();
