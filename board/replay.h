// What the server reads from a submitted replay, and the hiscore tables a
// verification compares. Everything here takes hostile bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace board {

// The hiscore file's size.
constexpr size_t kTableBytes = 207;

struct Replay {
  std::string played;                       // the header's clock, as written
  std::optional<std::string> startingTable; // the `# file vuro.his` bytes
  std::string input;                        // what the game replays: no shot lines
  int droppedShots = 0;
};

// Reads a replay's header and body. False with `error` set when the text is
// not a replay the server will run (no header, no clock, a bad or unknown
// file line), with the reason as the game's header reader gives it.
bool ParseReplay(std::string_view text, Replay& replay, std::string& error);

struct TableEntry {
  std::string name;  // code page 437 bytes, at most 12
  int32_t score = 0;
  bool operator==(const TableEntry&) const = default;
};

// The ten entries of a hiscore file, unscrambled with its own keys; a
// length byte above 12 is taken as 12, as the game does. Nothing when the
// file is shorter than the table.
std::optional<std::vector<TableEntry>> ReadTable(std::string_view file);

// The entries of `after` that `before` does not hold (each counted as often
// as it occurs), best first.
std::vector<TableEntry> NewEntries(const std::vector<TableEntry>& before,
                                   const std::vector<TableEntry>& after);

std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace board
