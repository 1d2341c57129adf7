// Checkpoints of a watched replay in the page (replay_checkpoints.js): the
// program's whole state at moments the run passes, every five seconds of
// emulated time, so that a seek goes on from the last one before its moment.
#pragma once

#include <cstdint>

namespace web {

// What the watcher wanted when a checkpoint was brought back.
struct Resumed {
  int64_t targetNs = 0;
  bool paused = false;
  double speed = 1;
};

// At a point where the program may stop and later go on (a wait or a poll
// of the backend): takes a checkpoint when one is due at `nowNs` and
// returns false; returns true when a restore has just brought the program
// back to this point, with the watcher's wishes in `resumed`.
bool CheckpointHere(int64_t nowNs, Resumed& resumed);

// The moment of the last checkpoint at or before `ns`; -1: none.
int64_t CheckpointBefore(int64_t ns);

// Brings back the last checkpoint at or before `targetNs` and does not
// return: the program goes on where CheckpointHere took it. Returns when
// there is none.
void RestoreCheckpoint(int64_t targetNs, bool paused, double speed);

// The program ended: the checkpoints' memory goes.
void DropCheckpoints();

}  // namespace web
