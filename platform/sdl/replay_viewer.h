// A replay watched in the window with seeks: the watcher's loop on the
// program's thread, in place of the game, which runs in the copies of
// platform/watch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/watch/watch_client.h"

namespace sdl {

// Shows the replay from `fromNs` (past `lengthNs`, the moment of its last
// input: its end) at real speed under the watcher's keys, until the window
// is closed. Ends the program.
[[noreturn]] void WatchReplay(watch::Watcher& watcher, int64_t lengthNs, int64_t fromNs);

}  // namespace sdl
