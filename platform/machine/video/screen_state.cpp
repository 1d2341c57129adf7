/*
 * Takes snapshots of the mode, screen memory, cursor and DAC, and compares them to number the
 * screen's changes.
 */
#include <cstring>
#include <utility>

#include "platform/machine/machine.h"
#include "platform/platform.h"

namespace machine {

ScreenState CurrentScreen() {
  ScreenState state;
  CurrentScreen(state);
  return state;
}

void CurrentScreen(ScreenState& state) {
  state.mode = Mode();
  // Reset first, as a reused state may still hold text-mode values that would make equal graphics
  // screens differ.
  state.columns = 0;
  state.cursorColumn = state.cursorRow = -1;
  if (state.mode == kGraphicsMode) {
    state.memory.assign(Display(), Display() + kScreenBytes);
  } else {
    state.columns = TextColumns();
    state.memory.assign(Text(), Text() + static_cast<size_t>(kTextRows) * static_cast<size_t>(state.columns) * 2);
    state.cursorColumn = CursorColumn();
    state.cursorRow = CursorRow();
  }
  std::memcpy(state.dac.data(), Dac(), kDacBytes);
}

uint64_t ScreenVersion() {
  static ScreenState seen, now;
  static uint64_t version = 0;
  CurrentScreen(now);
  if (now != seen) {
    // Swapping keeps both buffers for reuse; the next call overwrites `now`.
    std::swap(now, seen);
    ++version;
  }
  return version;
}

}  // namespace machine
