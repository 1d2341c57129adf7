#include "game/game_state.h"

namespace {

// One block for the whole run; the start-up sets its first values and no
// game resets it.
GameState gameState{};

}  // namespace

GameState& Game() { return gameState; }
