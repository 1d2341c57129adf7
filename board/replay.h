// What the server reads from a submitted replay, and what a verification
// makes of the hiscore tables the board's core reads. Everything here takes
// hostile bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/core/hiscore_file.h"

namespace board {

struct Replay {
  std::string played;                        // the header's clock, as written
  std::optional<std::string> startingTable;  // the `# file vuro.his` bytes
  std::string input;                         // what the game replays: no shot lines
  int droppedShots = 0;
};

// Reads a replay's header and body. False with `error` set when the text is
// not a replay the server will run (no header, no clock, a bad or unknown
// file line), with the reason as the game's header reader gives it.
bool ParseReplay(std::string_view text, Replay& replay, std::string& error);

// The entries of `after` that `before` does not hold (each counted as often
// as it occurs), best first.
std::vector<TableEntry> NewEntries(const std::vector<TableEntry>& before, const std::vector<TableEntry>& after);

}  // namespace board
