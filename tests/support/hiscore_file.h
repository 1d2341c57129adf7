// Hiscore files as the format describes them, written and read by the
// tests themselves, not by the game's code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/data_formats.h"

namespace hiscorefile {

struct Entry {
  std::string name;
  int32_t score;
};

inline int32_t Int32At(const std::string& bytes, size_t at) { return static_cast<int32_t>(formats::Long(bytes, at)); }

// Entry k (1..10) of a hiscore file, unscrambled with the file's own keys.
inline Entry ReadEntry(const std::string& file, int k) {
  const uint32_t keys = static_cast<uint8_t>(file[31]) + static_cast<uint8_t>(file[202]);
  const size_t name = 32 + 13 * (k - 1);
  Entry entry;
  const int length = static_cast<uint8_t>(file[name]);
  for (int i = 1; i <= length && i <= 12; ++i)
    entry.name.push_back(static_cast<char>(static_cast<uint8_t>(file[name + i]) - keys + k + i));
  entry.score = static_cast<int32_t>(static_cast<uint32_t>(Int32At(file, 162 + 4 * (k - 1))) - keys -
                                     static_cast<uint32_t>(k) - 12u);
  return entry;
}

// A hiscore file of ten `entries`, scrambled with the keys a and b.
inline std::string HiscoreFile(const std::vector<Entry>& entries, uint8_t a, uint8_t b) {
  std::string file = "vuro taplimo! <crypted hiscore>";
  file.push_back(static_cast<char>(a));
  const uint32_t keys = static_cast<uint32_t>(a) + b;
  for (int k = 1; k <= 10; ++k) {
    const std::string& name = entries[k - 1].name;
    file.push_back(static_cast<char>(name.size()));
    for (int i = 1; i <= 12; ++i) {
      const uint8_t c = i <= static_cast<int>(name.size()) ? static_cast<uint8_t>(name[i - 1]) : 0;
      file.push_back(static_cast<char>(c + keys - k - i));
    }
  }
  for (int k = 1; k <= 10; ++k) {
    const uint32_t stored = static_cast<uint32_t>(entries[k - 1].score) + keys + static_cast<uint32_t>(k) + 12u;
    formats::AppendLong(file, stored);
  }
  file.push_back(static_cast<char>(b));
  return file + std::string(4, '\0');
}

// Ten entries a score of 0 beats: "OLD1" -1 down to "OLD10" -10.
inline std::vector<Entry> BelowZero() {
  std::vector<Entry> entries;
  for (int k = 1; k <= 10; ++k) entries.push_back({"OLD" + std::to_string(k), -k});
  return entries;
}

}  // namespace hiscorefile
