#include "board/replay.h"

#include <algorithm>
#include <cstring>

#include "board/core/cp437.h"
#include "board/core/replay_header.h"

namespace board {

namespace {

// The same blanks as the game's script reader.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view FirstWord(std::string_view& s) {
  s = Trim(s);
  size_t end = 0;
  while (end < s.size() && !IsBlank(s[end])) ++end;
  const std::string_view word = s.substr(0, end);
  s = Trim(s.substr(end));
  return word;
}

}  // namespace

bool ParseReplay(std::string_view text, Replay& replay, std::string& error) {
  replay = Replay{};
  if (text.empty()) {
    error = "empty body";
    return false;
  }
  // The game's own reader of the header: the server runs no replay whose
  // header the game would refuse or read otherwise. The machine line is
  // the game's to check when it replays.
  ReplayHeader header;
  int errorLine = 0;
  if (!ReadReplayHeader(text, header, errorLine, error)) {
    if (errorLine == 1) error = "not a replay: " + error;
    return false;
  }
  if (!header.present) {
    error = "not a replay: the first line is not \"# vuro replay 1\"";
    return false;
  }
  if (!header.clock) {
    error = "the replay has no clock line";
    return false;
  }
  replay.played = *header.clock;
  replay.startingTable = std::move(header.hiscoreFile);
  replay.input.reserve(text.size());
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(raw.size());
    if (++number > header.lines) {
      std::string_view words = raw.back() == '\n' ? raw.substr(0, raw.size() - 1) : raw;
      if (FirstWord(words) == "shot") {
        // Nothing a request sends may name a file.
        ++replay.droppedShots;
        replay.input += '\n';  // keeps the game's line numbers
        continue;
      }
    }
    replay.input.append(raw);
  }
  return true;
}

std::optional<std::vector<TableEntry>> ReadTable(std::string_view file) {
  if (file.size() < kTableBytes) return std::nullopt;
  const uint32_t keys = static_cast<uint8_t>(file[31]) + static_cast<uint32_t>(static_cast<uint8_t>(file[202]));
  std::vector<TableEntry> entries;
  for (uint32_t k = 1; k <= 10; ++k) {
    const size_t at = 32 + 13 * (k - 1);
    TableEntry entry;
    const uint32_t length = std::min<uint32_t>(static_cast<uint8_t>(file[at]), 12);
    for (uint32_t i = 1; i <= length; ++i)
      entry.name += static_cast<char>((static_cast<uint8_t>(file[at + i]) - keys + k + i) & 0xFF);
    uint32_t stored;
    std::memcpy(&stored, file.data() + 162 + 4 * (k - 1), 4);  // little-endian host
    entry.score = static_cast<int32_t>(stored - keys - k - 12u);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<TableEntry> NewEntries(const std::vector<TableEntry>& before, const std::vector<TableEntry>& after) {
  std::vector<bool> used(before.size(), false);
  std::vector<TableEntry> added;
  for (const TableEntry& entry : after) {
    bool found = false;
    for (size_t i = 0; i < before.size() && !found; ++i)
      if (!used[i] && before[i] == entry) used[i] = found = true;
    if (!found) added.push_back(entry);
  }
  return added;
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) board::cp437::AppendUtf8(board::cp437::ToUnicode(static_cast<uint8_t>(c)), out);
  return out;
}

}  // namespace board
