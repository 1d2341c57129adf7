// Replacing a file so that a failed or interrupted save never damages the
// copy already on disk.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// The temporary file a save writes first, in the same folder.
std::string TemporaryNameOf(std::string_view fileName);

// Writes `blocks` (each in one write; empty blocks are skipped) as the new
// content of `fileName`. A failure ends the program with the DOS error
// number the plain create-and-write would have given: a name that may not
// be opened for writing (a folder, a read-only file) fails before anything
// is written and is never replaced.
void ReplaceFile(std::string_view fileName, std::initializer_list<std::span<const uint8_t>> blocks);
