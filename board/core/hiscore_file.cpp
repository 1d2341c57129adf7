/*
 * Turns the hiscore table from its file form to its plain form and back, and reads a file's bytes
 * into entries. ReadTable copies the bytes into a table of its own, unscrambles that copy and only
 * then takes names and scores from it. Both directions leave the keys and the name lengths as they
 * are, which is what makes one the exact inverse of the other.
 */
#include "board/core/hiscore_file.h"

#include <algorithm>
#include <cstring>

namespace board {

void Scramble(HiscoreTable& t) {
  const uint32_t keys = static_cast<uint32_t>(t.key1) + t.key2;
  for (int k = 1; k <= kHiscoreEntries; ++k) {
    for (int i = 1; i <= kNameCapacity; ++i) {
      uint8_t& byte = reinterpret_cast<uint8_t&>(t.names[k - 1].characters[i - 1]);
      // With keys adding up to 5, the first byte of entry 1, 'A' (65), becomes 65 + 5 - 1 - 1 =
      // 68.
      byte = static_cast<uint8_t>(byte + keys - k - i);
    }
  }
  for (int k = 1; k <= kHiscoreEntries; ++k) {
    const uint32_t score = static_cast<uint32_t>(t.scores[k - 1]);
    // Summed unsigned, so that a large score wraps instead of overflowing a signed integer.
    t.scores[k - 1] = static_cast<int32_t>(score + keys + static_cast<uint32_t>(k) + 12u);
  }
}

void Unscramble(HiscoreTable& t) {
  const uint32_t keys = static_cast<uint32_t>(t.key1) + t.key2;
  for (int k = 1; k <= kHiscoreEntries; ++k) {
    for (int i = 1; i <= kNameCapacity; ++i) {
      uint8_t& byte = reinterpret_cast<uint8_t&>(t.names[k - 1].characters[i - 1]);
      byte = static_cast<uint8_t>(byte - keys + k + i);
    }
  }
  for (int k = 1; k <= kHiscoreEntries; ++k) {
    const uint32_t score = static_cast<uint32_t>(t.scores[k - 1]);
    t.scores[k - 1] = static_cast<int32_t>(score - keys - static_cast<uint32_t>(k) - 12u);
  }
}

uint8_t NameLength(const CountedName& name) { return std::min<uint8_t>(name.length, kNameCapacity); }

std::optional<std::vector<TableEntry>> ReadTable(std::string_view file) {
  // A longer file passes: what follows the table is ignored.
  if (file.size() < kHiscoreFileBytes) return std::nullopt;
  HiscoreTable table;
  std::memcpy(&table, file.data(), sizeof table);  // little-endian host, as the game
  Unscramble(table);
  std::vector<TableEntry> entries;
  for (const CountedName& name : table.names) entries.push_back({std::string(name.characters, NameLength(name)), 0});
  for (size_t k = 0; k < entries.size(); ++k) entries[k].score = table.scores[k];
  return entries;
}

}  // namespace board
