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

// Replays every stored entry's replay with the game (each replay once,
// `workers` at a time) and returns the entries its run no longer signs
// with their name and score. `progress(done, total)` after each entry.
std::vector<Differing> Reverify(Store& store, const VerifyConfig& config, int workers,
                                const std::function<void(int64_t, int64_t)>& progress);

}  // namespace board
