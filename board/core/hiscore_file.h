// The hiscore file (vuro.his) byte for byte: the game reads and writes it
// through this layout, and vuro-board reads a verified run's file with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace board {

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
constexpr size_t kHiscoreFileBytes = sizeof(HiscoreTable);

// The file form and back: each name byte and score moved by the two keys,
// the entry's number and the byte's place, wrapping.
void Scramble(HiscoreTable& table);
void Unscramble(HiscoreTable& table);
// A name's length as used: a damaged file's length above 12 counts as 12.
uint8_t NameLength(const CountedName& name);

struct TableEntry {
  std::string name;  // code page 437 bytes, at most 12
  int32_t score = 0;
  bool operator==(const TableEntry&) const = default;
};
// The ten entries of a hiscore file's bytes, unscrambled, as the game reads
// them; nothing when the bytes are fewer than the table.
std::optional<std::vector<TableEntry>> ReadTable(std::string_view file);

}  // namespace board
