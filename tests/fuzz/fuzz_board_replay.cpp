// A submission's body as the board's server reads it: the replay
// header, its starting hiscore table, the shot lines it drops.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/core/base64.h"
#include "board/core/cp437.h"
#include "board/core/replay_header.h"
#include "board/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  board::Replay replay;
  std::string error;
  if (!board::ParseReplay(text, replay, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  // Nothing is added; no line the game reads is a shot.
  if (replay.input.size() > text.size() || replay.played.empty()) std::abort();
  board::Replay again;
  if (!board::ParseReplay(replay.input, again, error) || again.droppedShots != 0 || again.input != replay.input)
    std::abort();
  if (replay.startingTable) {
    if (replay.startingTable->size() > board::kReplayHiscoreLimit) std::abort();
    if (const auto table = board::ReadTable(*replay.startingTable)) {
      const auto added = board::NewEntries(std::vector<board::TableEntry>(10), *table);
      if (added.size() > 10) std::abort();
      for (const board::TableEntry& entry : added)
        if (entry.name.size() > 12 || board::cp437::ToUtf8(entry.name).size() > 36) std::abort();
    }
    if (board::Base64Decode(board::Base64Encode(*replay.startingTable)) != replay.startingTable) std::abort();
  }
  return 0;
}
