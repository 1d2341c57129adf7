// What the window thread and the program's thread hand each other: finished
// screens one way, host input the other, under one mutex.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/machine/machine.h"
#include "platform/sdl/input_event.h"

namespace sdl {

// One finished screen, ready to show.
struct Frame {
  machine::Picture picture;
  std::array<uint32_t, 256> palette{};  // ARGB of the DAC
  bool text = false;
  int columns = 0;
  int cursorColumn = -1, cursorRow = -1;
  uint32_t cursorColour = 0;
};

struct Mailbox {
  std::mutex mutex;
  std::condition_variable inputArrived;
  std::deque<InputEvent> inputs;
  bool closeSeen = false;      // a window close not yet noticed by a wait
  std::optional<Frame> frame;  // the latest screen not yet shown
  bool quit = false;           // the program is ending
  uint32_t wakeEvent = 0;      // the SDL user event that wakes the window thread
};

}  // namespace sdl
