// vuro-board reverify: the check of every stored entry before and after
// an upgrade.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/store.h"
#include "board/verifier.h"

namespace board {

// An entry whose stored replay no longer signs it.
struct Differing {
  StoredEntry entry;
  std::string now;     // what the replay does now
  bool fault = false;  // this server could not run it: no verdict on the entry
};

// What a walk found.
struct ReverifyReport {
  std::vector<Differing> differing;  // by entry id
  // Entries that sign the same but were stored without the moment of
  // signing or the picture their run now made (those of servers before
  // pictures), and how many of them were given theirs.
  int64_t lacking = 0;
  int64_t filled = 0;
};

// Replays every stored entry's replay with the game (each replay once,
// `workers` at a time) and finds the entries its run no longer signs with
// their name and score. With `fill`, each entry that signs the same and
// lacks its moment or picture is given them from that run
// (Store::FillSignature). `progress(done, total)` after each entry.
ReverifyReport Reverify(Store& store, const VerifyConfig& config, int workers, bool fill,
                        const std::function<void(int64_t, int64_t)>& progress);

}  // namespace board
