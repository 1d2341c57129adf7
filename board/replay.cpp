#include "board/replay.h"

#include <utility>

#include "board/core/replay_header.h"
#include "board/core/script_words.h"

namespace board {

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
      if (board::script::NextWord(words) == "shot") {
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

std::vector<TableEntry> NewEntries(const std::vector<TableEntry>& before, const std::vector<TableEntry>& after) {
  std::vector<bool> used(before.size(), false);
  std::vector<TableEntry> added;
  for (const TableEntry& entry : after) {
    bool found = false;
    // Each entry of before can be matched once: with one {A, 5} before and two after, the second
    // is reported as new.
    for (size_t i = 0; i < before.size() && !found; ++i)
      if (!used[i] && before[i] == entry) used[i] = found = true;
    if (!found) added.push_back(entry);
  }
  return added;
}

}  // namespace board
