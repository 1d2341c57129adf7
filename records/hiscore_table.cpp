#include "records/hiscore_table.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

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

// Entries made in this run that the file does not hold yet: a save puts
// them into the file as it is then, which another game may have changed.
struct NewEntry {
  std::string name;
  int32_t score;
};
std::vector<NewEntry> unsaved;

constexpr int kRankedEntries = 9;  // the tenth entry is never beaten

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

HiscoreTable PlainTable() {
  HiscoreTable plain = table;
  if (tableScrambled) Unscramble(plain);
  return plain;
}

// The plain table to write: the file as it is now with this run's new
// entries put in by the table's own rules; the table in memory when the
// file is missing, unreadable or of another kind.
HiscoreTable MergedTable(FileHandle current) {
  HiscoreTable onDisk;
  if (FileRead(current, &onDisk, sizeof(onDisk)) != 0 ||
      std::memcmp(onDisk.header, table.header, sizeof(onDisk.header)) != 0)
    return PlainTable();
  Unscramble(onDisk);
  for (const NewEntry& entry : unsaved) InsertHiscoreInto(onDisk, entry.name, entry.score);
  return onDisk;
}

// A save the close handler may interrupt, and the lock it holds.
bool storing = false;
bool locked = false;
FileHandle lockedFile = 0;

// Writes the merged table; the table in memory becomes it, plain.
void Store(std::string_view fileName) {
  // The close handler's save, inside the save it interrupted: that one's
  // handles go first (a second lock on the file would wait for ever), and
  // once its file is in place this run's entries are in it.
  const bool interruptedInPlace = AbandonReplace();
  if (storing) {
    if (interruptedInPlace) unsaved.clear();
    if (locked) {
      locked = false;
      FileClose(lockedFile);
    }
  }
  storing = true;
  // Held until the new file is in place, so that two games saving at the
  // same moment take turns and each merges into the other's file.
  locked = FileOpenLocked(fileName, lockedFile) == 0;
  HiscoreTable image = locked ? MergedTable(lockedFile) : PlainTable();
  const HiscoreTable plain = image;
  Scramble(image);
  ReplaceFile(fileName, {std::span(reinterpret_cast<const uint8_t*>(&image), sizeof(image))});
  unsaved.clear();
  if (locked) {
    locked = false;
    FileClose(lockedFile);  // only read: nothing to lose
  }
  table = plain;
  tableScrambled = false;
  storing = false;
}

}  // namespace

HiscoreTable& Hiscores() { return table; }

uint8_t HiscoreRankIn(const HiscoreTable& t, int32_t score) {
  for (int k = 1; k <= kRankedEntries; ++k)
    if (t.scores[k - 1] < score) return static_cast<uint8_t>(k);
  return 0;
}

uint8_t NameLength(const CountedName& name) { return std::min<uint8_t>(name.length, kNameCapacity); }

void InsertHiscoreInto(HiscoreTable& t, std::string_view name, int32_t score) {
  const int k = HiscoreRankIn(t, score);
  if (k == 0) return;
  for (int j = kHiscoreEntries; j >= k + 1; --j) {
    t.scores[j - 1] = t.scores[j - 2];
    t.names[j - 1] = t.names[j - 2];
    t.names[j - 1].length = NameLength(t.names[j - 2]);
  }
  t.scores[k - 1] = score;
  CountedName& entry = t.names[k - 1];
  const size_t length = std::min<size_t>(name.size(), kNameCapacity);
  entry.length = static_cast<uint8_t>(length);
  std::memcpy(entry.characters, name.data(), length);
}

void NoteUnsavedHiscore(std::string_view name, int32_t score) {
  unsaved.push_back({std::string(name), score});
}

void InitHiscoreTable() {
  SeedRandom();
  std::memcpy(table.header, kHeaderText, sizeof(table.header));
  table.key1 = static_cast<uint8_t>(Random(254) + 1);
  table.key2 = static_cast<uint8_t>(Random(254) + 1);
  std::memset(table.names, 0, sizeof(table.names));
  std::memset(table.scores, 0, sizeof(table.scores));
  std::memset(table.reserved, 0, sizeof(table.reserved));
  tableScrambled = false;
  unsaved.clear();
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
  // The table in memory turns scrambled only once the file holds it.
  Store(fileName);
  ScrambleHiscores();
}

void StoreHiscores(std::string_view fileName) { Store(fileName); }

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
  // Left by a save that was cut short; the real files are untouched by it,
  // and a save another game is making right now is left alone.
  for (std::string_view name : {kHiscoreFileName, kSaveGameFileName}) RemoveUnheldTemporaries(name);
}
