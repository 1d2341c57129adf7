// What the checkpoints of a watched replay call in the page: the functions
// of replay_checkpoints_library.js (linked with --js-library) over
// replay_checkpoints.js's Module["vuroCheckpoints"], one declaration each.
#pragma once

#include <cstdint>

extern "C" {

// Both sleep (ASYNCIFY_IMPORTS): the copy is made, or put back, once the
// program's stack has been unwound into memory. A take returns 0 when made
// and 1 when a restore came back into it; a restore returns only when
// there is no checkpoint to bring back.
int vuro_checkpoint_take(int slot, double atNs, uintptr_t end, uintptr_t sp, const uint8_t* rgba, int width,
                         int height);
int vuro_checkpoint_restore(double targetNs, uintptr_t end, int paused, double speed);

// Whether the checkpoint of `slot` is wanted (none kept for it yet).
int vuro_checkpoint_wanted(int slot);
// The moment of the last checkpoint at or before `ns`; -1: none.
double vuro_checkpoint_before(double ns);
// The watcher's wish a restore came back with: 0 the moment wanted, 1
// paused, 2 the speed.
double vuro_checkpoint_wish(int what);
// A restore came back: the page's controls are told the replay goes on.
void vuro_checkpoint_resumed();
// The program ended: the checkpoints' memory goes.
void vuro_checkpoints_drop();

}  // extern "C"
