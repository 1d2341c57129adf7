// The ten best results and their scrambled file.
#pragma once

#include <cstdint>
#include <string_view>

#include "board/core/hiscore_file.h"

// The file's layout and its scrambling are the board's core's: vuro-board
// reads a verified run's file with the same code.
using board::CountedName;
using board::HiscoreTable;
using board::kHiscoreEntries;
using board::kHiscoreFileName;
using board::kNameCapacity;

HiscoreTable& Hiscores();

void InitHiscoreTable();
void ScrambleHiscores();
void UnscrambleHiscores();
// The table's own rules: the entry 1..9 a score takes (0: none), and its
// insertion there, the entries below moving down.
uint8_t HiscoreRankIn(const HiscoreTable& table, int32_t score);
void InsertHiscoreInto(HiscoreTable& table, std::string_view name, int32_t score);
// A name's length as used: a damaged file's length above 12 counts as 12.
using board::NameLength;
// An entry made in this run, to be put into the file at the next save.
void NoteUnsavedHiscore(std::string_view name, int32_t score);

// A save puts this run's new entries into the file as it is on disk
// (another game may have saved since), under a lock, and the table in
// memory becomes that file's table, left scrambled (the end of the run) or
// plain (a save during the run).
enum class TableLeft { kScrambled, kPlain };
void SaveHiscores(std::string_view fileName, TableLeft left);
void LoadHiscores(std::string_view fileName);
// Entries of an earlier run wait beside the file for a save to merge them
// (that run ended while another game held the file).
bool HiscoresWaitAside(std::string_view fileName);
// Removes what an interrupted save left behind (called by the start-up).
void RemoveStaleSaveFiles();
