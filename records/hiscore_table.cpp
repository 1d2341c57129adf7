#include "records/hiscore_table.h"

#include <algorithm>
#include <cstdint>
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

using board::Scramble;
using board::Unscramble;

HiscoreTable PlainTable() {
  HiscoreTable plain = table;
  if (tableScrambled) Unscramble(plain);
  return plain;
}

// Entries a save could not put into the file, because another game held
// it and the program had to end: they wait in a side file beside it
// ("NAME.unsaved"), one line each, "SCORE NAME" and CR LF, until a save
// holding the lock merges them.
std::string SideFileOf(const std::string& fileName) { return fileName + ".unsaved"; }
constexpr uint32_t kSideFileLimit = 65536;  // far more lines than any run signs

std::vector<NewEntry> ReadSideFile(const std::string& sideFile) {
  std::vector<NewEntry> entries;
  FileHandle handle = 0;
  if (FileOpenRead(sideFile, handle) != 0) return entries;
  uint32_t size = 0;
  std::string bytes;
  if (FileSize(handle, size) == 0) {
    bytes.resize(std::min(size, kSideFileLimit));
    if (!bytes.empty() && FileRead(handle, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) bytes.clear();
  }
  FileClose(handle);
  // A line cut short by a crash or damaged otherwise is skipped.
  size_t at = 0;
  for (size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = bytes.substr(at, end - at);
    const size_t space = line.find(' ');
    if (space == std::string::npos || space == 0 || space > 11) continue;
    int64_t score = 0;
    size_t i = line[0] == '-' ? 1 : 0;
    if (i == space) continue;
    bool digits = true;
    for (; i < space; ++i) {
      if (line[i] < '0' || line[i] > '9') digits = false;
      else
        score = score * 10 + (line[i] - '0');
    }
    if (line[0] == '-') score = -score;
    if (!digits || score < INT32_MIN || score > INT32_MAX) continue;
    entries.push_back({line.substr(space + 1, kNameCapacity), static_cast<int32_t>(score)});
  }
  return entries;
}

// Adds this run's unsaved entries to the side file, in one write, so that
// games doing the same at once never mix their lines.
void KeepAside(std::string_view fileName, const std::string& sideFile) {
  if (unsaved.empty()) return;
  std::string lines;
  for (const NewEntry& entry : unsaved) lines += std::to_string(entry.score) + " " + entry.name + "\r\n";
  FileHandle handle = 0;
  IoCheck(FileAppend(sideFile, handle));
  IoCheck(FileWrite(handle, lines.data(), static_cast<uint32_t>(lines.size())));
  // In the file now: a close handler's save must not write them twice.
  unsaved.clear();
  IoCheck(FileCommit(handle));
  IoCheck(FileClose(handle));
  ConsoleWrite(std::string(fileName) + " busy, kept in " + std::string(fileName) + ".unsaved", true);
}

// The plain table to write: the file as it is now with this run's new
// entries and those waiting in the side file put in by the table's own
// rules; the table in memory when the file is missing, unreadable or of
// another kind.
HiscoreTable MergedTable(const FileHandle* current, const std::vector<NewEntry>& waiting) {
  HiscoreTable onDisk;
  if (current == nullptr || FileRead(*current, &onDisk, sizeof(onDisk)) != 0 ||
      std::memcmp(onDisk.header, table.header, sizeof(onDisk.header)) != 0) {
    HiscoreTable plain = PlainTable();
    for (const NewEntry& entry : waiting) InsertHiscoreInto(plain, entry.name, entry.score);
    return plain;
  }
  Unscramble(onDisk);
  for (const NewEntry& entry : unsaved) InsertHiscoreInto(onDisk, entry.name, entry.score);
  for (const NewEntry& entry : waiting) InsertHiscoreInto(onDisk, entry.name, entry.score);
  return onDisk;
}

// A save the close handler may interrupt, and the lock it holds.
bool storing = false;
bool locked = false;
FileHandle lockedFile = 0;
// A wait for the lock was given up (the program is ending while another
// game holds it): later saves of this run go to the side file at once.
bool lockGivenUp = false;

void LetGoOfLock() {
  if (!locked) return;
  locked = false;
  FileClose(lockedFile);  // only read: nothing to lose
}

std::span<const uint8_t> Bytes(const HiscoreTable& image) {
  return std::span(reinterpret_cast<const uint8_t*>(&image), sizeof(image));
}

// Writes the merged table; the table in memory becomes it, plain.
void Store(std::string_view fileName) {
  // The close handler's save, inside the save it interrupted: that one's
  // handles go first (a second lock on the file would wait for ever), and
  // once its file is in place this run's entries are in it.
  const bool interruptedInPlace = AbandonReplace();
  if (storing) {
    if (interruptedInPlace) unsaved.clear();
    LetGoOfLock();
  }
  storing = true;
  // A symbolic link stands for its target, and the side file lies beside it.
  std::string name(fileName);
  IoCheck(FileTrueName(fileName, name));
  const std::string sideFile = SideFileOf(name);
  if (lockGivenUp) {
    KeepAside(fileName, sideFile);
    storing = false;
    return;
  }
  for (;;) {
    // Held until the new file is in place, so that two games saving at
    // the same moment take turns and each merges into the other's file.
    const uint16_t openError = FileOpenLocked(name, lockedFile);
    if (openError == kDosLockViolation) {
      lockGivenUp = true;
      KeepAside(fileName, sideFile);
      storing = false;
      return;
    }
    locked = openError == 0;
    const std::vector<NewEntry> waiting = ReadSideFile(sideFile);
    const HiscoreTable plain = MergedTable(locked ? &lockedFile : nullptr, waiting);
    HiscoreTable image = plain;
    Scramble(image);
    if (openError == kDosFileNotFound) {
      // A first file: made whole under its name only if no other game made
      // one meanwhile; else that one is merged into like any other.
      if (!CreateWholeFile(name, {Bytes(image)})) continue;
    } else {
      // Without the lock for another reason this fails as creating would.
      ReplaceFile(name, {Bytes(image)});
    }
    if (!waiting.empty()) FileDelete(sideFile);
    unsaved.clear();
    LetGoOfLock();
    table = plain;
    tableScrambled = false;
    storing = false;
    return;
  }
}

bool SideFileWaiting(std::string_view fileName) {
  std::string name(fileName);
  if (FileTrueName(fileName, name) != 0) return false;
  return ReadableFileExists(SideFileOf(name));
}

}  // namespace

HiscoreTable& Hiscores() { return table; }

uint8_t HiscoreRankIn(const HiscoreTable& t, int32_t score) {
  for (int k = 1; k <= kRankedEntries; ++k)
    if (t.scores[k - 1] < score) return static_cast<uint8_t>(k);
  return 0;
}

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

void NoteUnsavedHiscore(std::string_view name, int32_t score) { unsaved.push_back({std::string(name), score}); }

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
  lockGivenUp = false;
}

void ScrambleHiscores() {
  Scramble(table);
  tableScrambled = true;
}

void UnscrambleHiscores() {
  Unscramble(table);
  tableScrambled = false;
}

void SaveHiscores(std::string_view fileName, TableLeft left) {
  // The table in memory turns scrambled only once the file holds it.
  Store(fileName);
  if (left == TableLeft::kScrambled) ScrambleHiscores();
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

bool HiscoresWaitAside(std::string_view fileName) { return SideFileWaiting(fileName); }

void RemoveStaleSaveFiles() {
  // Left by a save that was cut short; the real files are untouched by it,
  // and a save another game is making right now is left alone.
  for (std::string_view name : {kHiscoreFileName, kSaveGameFileName}) RemoveUnheldTemporaries(name);
}
