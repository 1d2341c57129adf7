// Replacing a file so that a failed or interrupted save never damages the
// copy already on disk, also with another game saving in the same folder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// Temporary names a save may use, in the same folder: "NAME.tmp", then
// "NAME.1.tmp" ... "NAME.7.tmp" while other games hold the first ones.
constexpr int kTemporarySlots = 8;
std::string TemporaryNameOf(std::string_view fileName, int slot);

// Removes the temporary files of `fileName` that no running game holds:
// what a save cut short left behind.
void RemoveUnheldTemporaries(std::string_view fileName);

// Writes `blocks` (each in one write; empty blocks are skipped) as the new
// content of `fileName`. A failure ends the program with the DOS error
// number the plain create-and-write would have given: a name that may not
// be opened for writing (a folder, a read-only file) fails before anything
// is written and is never replaced.
void ReplaceFile(std::string_view fileName, std::initializer_list<std::span<const uint8_t>> blocks);

// The same for a file that does not exist yet: `fileName` appears whole,
// or, when another game made it meanwhile, is left as that game made it
// (false).
bool CreateWholeFile(std::string_view fileName, std::initializer_list<std::span<const uint8_t>> blocks);

// For a close handler that interrupted a ReplaceFile or CreateWholeFile: closes what it held
// open and removes its temporary file. True when the new file was in place
// already; false also when no ReplaceFile was under way.
bool AbandonReplace();
