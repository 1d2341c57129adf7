#include "records/safe_file.h"

#include "platform/platform.h"

namespace {

// The save in progress, for a close handler that interrupts it.
struct Replacing {
  bool open = false;  // `handle` is ours to close
  FileHandle handle = 0;
  std::string temporary;  // empty: writing the real file in place
  bool replaced = false;  // the new file is in place
};
Replacing current;

// While every temporary name is taken by other games' saves, a save waits
// this long between looks, this many times (about ten seconds in all).
constexpr uint16_t kSlotWaitMs = 50;
constexpr int kSlotWaits = 200;

// The name a save acts on: a symbolic link is followed, so that the file
// it leads to is replaced and the link stays a link.
std::string TrueNameOf(std::string_view fileName) {
  std::string name;
  IoCheck(FileTrueName(fileName, name));
  return name;
}

// Ends the program with `error`, first taking away the half-written
// temporary file (the next start would remove it anyway).
[[noreturn]] void FailTemporary(FileHandle handle, std::string_view temporary, uint16_t error) {
  current = Replacing();
  FileClose(handle);
  FileDelete(temporary);
  RuntimeError(error);
}

// A temporary name of our own, created and locked in one step: another
// game saving at the same moment takes another slot. A slot left by a game
// that ended without cleaning up is cleared and taken; while other games
// hold every slot, the save waits for one (a close request is acted on
// meanwhile). 0 or the error of the first slot that failed otherwise.
uint16_t CreateTemporary(std::string_view fileName, FileHandle& handle, std::string& temporary) {
  for (int waits = 0;; ++waits) {
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
      temporary = TemporaryNameOf(fileName, slot);
      uint16_t error = FileCreateNew(temporary, handle);
      if (error == kDosFileExists && FileDeleteUnheld(temporary) == 0) error = FileCreateNew(temporary, handle);
      if (error != kDosFileExists) return error;
    }
    if (waits == kSlotWaits) return kDosFileExists;
    FileWaitForOthers(kSlotWaitMs);
  }
}

[[noreturn]] void AllSlotsBusy() { RuntimeErrorSaying(kDosFileExists, "all temporary names busy"); }

// Writes `blocks` into a fresh temporary file and commits it: the file is
// then ours to rename. Ends the program on a failure.
void WriteTemporary(std::initializer_list<std::span<const uint8_t>> blocks, FileHandle handle,
                    const std::string& temporary) {
  for (std::span<const uint8_t> block : blocks) {
    if (block.empty()) continue;
    const uint16_t error = FileWrite(handle, block.data(), static_cast<uint32_t>(block.size()));
    if (error != 0) FailTemporary(handle, temporary, error);
  }
  // The data must be on the disk before the name points at it, or a power
  // cut after the rename could leave an empty file.
  const uint16_t error = FileCommit(handle);
  if (error != 0) FailTemporary(handle, temporary, error);
}

// The folder takes no new file but the old one may be written: over it,
// never shorter than the old or the new content at any instant. The new
// bytes go over the old ones and reach the disk before the file is cut to
// their length.
void RewriteInPlace(std::string_view fileName, std::initializer_list<std::span<const uint8_t>> blocks) {
  FileHandle handle = 0;
  IoCheck(FileOpen(fileName, handle));
  current.open = true;
  current.handle = handle;
  for (std::span<const uint8_t> block : blocks) {
    if (block.empty()) continue;
    IoCheck(FileWrite(handle, block.data(), static_cast<uint32_t>(block.size())));
  }
  IoCheck(FileCommit(handle));
  IoCheck(FileTruncate(handle));
  IoCheck(FileCommit(handle));
  IoCheck(FileClose(handle));
  current = Replacing();
}

}  // namespace

std::string TemporaryNameOf(std::string_view fileName, int slot) {
  if (slot == 0) return std::string(fileName) + ".tmp";
  return std::string(fileName) + "." + std::to_string(slot) + ".tmp";
}

void RemoveUnheldTemporaries(std::string_view fileName) {
  std::string name(fileName);
  FileTrueName(fileName, name);
  for (int slot = 0; slot < kTemporarySlots; ++slot) FileDeleteUnheld(TemporaryNameOf(name, slot));
}

bool AbandonReplace() {
  const Replacing interrupted = current;
  current = Replacing();
  if (!interrupted.open) return false;
  FileClose(interrupted.handle);
  if (!interrupted.temporary.empty() && !interrupted.replaced) FileDelete(interrupted.temporary);
  return interrupted.replaced;
}

void ReplaceFile(std::string_view name, std::initializer_list<std::span<const uint8_t>> blocks) {
  current = Replacing();
  const std::string fileName = TrueNameOf(name);
  // Opening the real file for writing, without truncating it, fails exactly
  // where creating it would: a folder of that name, a read-only file.
  FileHandle handle = 0;
  const uint16_t openError = FileOpen(fileName, handle);
  const bool exists = openError == 0;
  if (exists) {
    IoCheck(FileClose(handle));
  } else if (openError != kDosFileNotFound) {
    RuntimeError(openError);
  }

  std::string temporary;
  const uint16_t createError = CreateTemporary(fileName, handle, temporary);
  if (createError == kDosFileExists) AllSlotsBusy();
  if (createError != 0) {
    // No file to fall back on.
    if (!exists) RuntimeError(createError);
    RewriteInPlace(fileName, blocks);
    return;
  }
  current.open = true;
  current.handle = handle;
  current.temporary = temporary;

  WriteTemporary(blocks, handle, temporary);
  // Renamed while still held, so that no start-up of another game takes
  // it for a stale one in between.
  const uint16_t error = FileRename(temporary, fileName);
  if (error != 0) FailTemporary(handle, temporary, error);
  current.replaced = true;
  // The file is complete and in place: a failing close loses nothing.
  FileClose(handle);
  current = Replacing();
}

bool CreateWholeFile(std::string_view name, std::initializer_list<std::span<const uint8_t>> blocks) {
  current = Replacing();
  const std::string fileName = TrueNameOf(name);
  FileHandle handle = 0;
  std::string temporary;
  const uint16_t createError = CreateTemporary(fileName, handle, temporary);
  if (createError == kDosFileExists) AllSlotsBusy();
  IoCheck(createError);
  current.open = true;
  current.handle = handle;
  current.temporary = temporary;

  WriteTemporary(blocks, handle, temporary);
  const uint16_t error = FileRenameNew(temporary, fileName);
  if (error == kDosFileExists) {
    // Another game made the file meanwhile: ours is not wanted.
    current = Replacing();
    FileClose(handle);
    FileDelete(temporary);
    return false;
  }
  if (error != 0) FailTemporary(handle, temporary, error);
  current.replaced = true;
  FileClose(handle);
  current = Replacing();
  return true;
}
