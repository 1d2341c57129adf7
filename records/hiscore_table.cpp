#include "records/hiscore_table.h"

#include <cstring>
#include <span>

#include "platform/platform.h"
#include "records/safe_file.h"
#include "records/savegame.h"

namespace {

constexpr char kHeaderText[] = "vuro taplimo! <crypted hiscore>";
static_assert(sizeof(kHeaderText) - 1 == sizeof(HiscoreTable::header));

HiscoreTable table;
// Whether the table in memory is in its file form. A save that runs again
// (the close handler during ShutDown) must not scramble it a second time.
bool tableScrambled = false;

void Scramble(HiscoreTable& t) {
  const uint32_t keys = static_cast<uint32_t>(t.key1) + t.key2;
  for (int k = 1; k <= kHiscoreEntries; ++k) {
    for (int i = 1; i <= kNameCapacity; ++i) {
      uint8_t& byte = reinterpret_cast<uint8_t&>(t.names[k - 1].characters[i - 1]);
      byte = static_cast<uint8_t>(byte + keys - k - i);
    }
  }
  for (int k = 1; k <= kHiscoreEntries; ++k) {
    const uint32_t score = static_cast<uint32_t>(t.scores[k - 1]);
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

}  // namespace

HiscoreTable& Hiscores() { return table; }

void InitHiscoreTable() {
  SeedRandom();
  std::memcpy(table.header, kHeaderText, sizeof(table.header));
  table.key1 = static_cast<uint8_t>(Random(254) + 1);
  table.key2 = static_cast<uint8_t>(Random(254) + 1);
  std::memset(table.names, 0, sizeof(table.names));
  std::memset(table.scores, 0, sizeof(table.scores));
  std::memset(table.reserved, 0, sizeof(table.reserved));
  tableScrambled = false;
}

void ScrambleHiscores() {
  Scramble(table);
  tableScrambled = true;
}

void UnscrambleHiscores() {
  Unscramble(table);
  tableScrambled = false;
}

void SaveHiscores(std::string_view fileName) {
  // The file image is made in a copy: the table in memory turns scrambled
  // only once the file holds it.
  HiscoreTable image = table;
  if (!tableScrambled) Scramble(image);
  ReplaceFile(fileName, {std::span(reinterpret_cast<const uint8_t*>(&image), sizeof(image))});
  table = image;
  tableScrambled = true;
}

void LoadHiscores(std::string_view fileName) {
  FileHandle handle = 0;
  IoCheck(FileOpen(fileName, handle));
  // Read into a copy, so that a short read leaves nothing half loaded.
  HiscoreTable image;
  IoCheck(FileRead(handle, &image, sizeof(image)));
  table = image;
  UnscrambleHiscores();
  IoCheck(FileClose(handle));
}

void RemoveStaleSaveFiles() {
  // Left by a save that was cut short; the real files are untouched by it.
  for (std::string_view name : {kHiscoreFileName, kSaveGameFileName})
    FileDelete(TemporaryNameOf(name));
}
