// The ten best results and their scrambled file.
#pragma once

#include <cstdint>
#include <string_view>

constexpr std::string_view kHiscoreFileName = "vuro.his";
constexpr int kHiscoreEntries = 10;
constexpr int kNameCapacity = 12;

#pragma pack(push, 1)
struct CountedName {
  uint8_t length;
  char characters[kNameCapacity];
};
struct HiscoreTable {
  char header[31];
  uint8_t key1;
  CountedName names[kHiscoreEntries];
  int32_t scores[kHiscoreEntries];
  uint8_t key2;
  uint8_t reserved[4];
};
#pragma pack(pop)
static_assert(sizeof(CountedName) == 13);
static_assert(sizeof(HiscoreTable) == 207);

HiscoreTable& Hiscores();

void InitHiscoreTable();
void ScrambleHiscores();
void UnscrambleHiscores();
void SaveHiscores(std::string_view fileName);
void LoadHiscores(std::string_view fileName);
// Removes what an interrupted save left behind (called by the start-up).
void RemoveStaleSaveFiles();
