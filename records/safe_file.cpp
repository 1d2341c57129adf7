#include "records/safe_file.h"

#include "platform/platform.h"

namespace {

void WriteBlocks(FileHandle handle, std::initializer_list<std::span<const uint8_t>> blocks) {
  for (std::span<const uint8_t> block : blocks) {
    if (block.empty()) continue;
    IoCheck(FileWrite(handle, block.data(), static_cast<uint32_t>(block.size())));
  }
  IoCheck(FileCommit(handle));
  IoCheck(FileClose(handle));
}

// Ends the program with `error`, first taking away the half-written
// temporary file (the next start would remove it anyway).
[[noreturn]] void FailTemporary(std::string_view temporary, uint16_t error) {
  FileDelete(temporary);
  RuntimeError(error);
}

}  // namespace

std::string TemporaryNameOf(std::string_view fileName) {
  return std::string(fileName) + ".tmp";
}

void ReplaceFile(std::string_view fileName, std::initializer_list<std::span<const uint8_t>> blocks) {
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

  const std::string temporary = TemporaryNameOf(fileName);
  const uint16_t createError = FileCreate(temporary, handle);
  if (createError != 0) {
    if (!exists) RuntimeError(createError);  // the folder refuses a new file
    // The folder takes no new file, but the existing one may be rewritten:
    // the only way left is in place.
    IoCheck(FileCreate(fileName, handle));
    WriteBlocks(handle, blocks);
    return;
  }

  for (std::span<const uint8_t> block : blocks) {
    if (block.empty()) continue;
    const uint16_t error = FileWrite(handle, block.data(), static_cast<uint32_t>(block.size()));
    if (error != 0) {
      FileClose(handle);
      FailTemporary(temporary, error);
    }
  }
  uint16_t error = FileCommit(handle);
  if (error != 0) {
    FileClose(handle);
    FailTemporary(temporary, error);
  }
  error = FileClose(handle);
  if (error != 0) FailTemporary(temporary, error);
  error = FileRename(temporary, fileName);
  if (error != 0) FailTemporary(temporary, error);
}
