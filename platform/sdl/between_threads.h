// What the window thread and the program's thread hand each other: finished
// screens one way, host input the other, under one mutex.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/machine/host_timing.h"
#include "platform/machine/machine.h"
#include "platform/machine/input_event.h"
#include "platform/sdl/watch_controls.h"

namespace sdl {

using machine::InputEvent;

// One finished screen, ready to show.
struct Frame {
  machine::Picture picture;
  std::array<uint32_t, 256> palette{};  // ARGB of the DAC
  bool text = false;
  machine::TextCursor cursor;  // drawn in its blink phase
};

using machine::kAimingGoneNs;
// How long a notice stays in the title.
constexpr int64_t kNoticeNs = 2'000'000'000;
// A notice worth reading twice: the world rank.
constexpr int64_t kLongNoticeNs = 6'000'000'000;

struct Mailbox {
  std::mutex mutex;
  std::condition_variable inputArrived;
  std::deque<InputEvent> inputs;
  bool closeSeen = false;      // a window close not yet noticed by a wait
  std::optional<Frame> frame;  // the latest screen not yet shown
  // The window thread looks at the mailbox again by its next present on
  // its own, as it does while frames keep coming: a new frame need not
  // wake it (on X11 a wake is a round trip through the server).
  bool windowLooksSoon = false;
  bool quit = false;           // the program is ending
  uint32_t wakeEvent = 0;      // the SDL user event that wakes the window thread
  // The emulated machine stands still (the window is hidden, or the
  // player pressed Pause); the program's thread waits in its next wait.
  bool paused = false;
  // Host time (HostNow) of the game's last read of the mouse: while it reads it
  // every frame it aims with it, and the window captures the pointer.
  int64_t lastMouseReadNs = -1;
  // A line for the title, until host time `noticeUntilNs` ("saved ...").
  std::string notice;
  int64_t noticeUntilNs = 0;
  // One to be read whole, for `wholeNoticeForNs` (0: none waiting); taken
  // before `notice`, which then waits for its end.
  std::string wholeNotice;
  int64_t wholeNoticeForNs = 0;
  // A replay is watched: the host's input never reaches the game, so the
  // pointer is never captured.
  bool watching = false;
  bool replayEnded = false;  // a replay's input is over
  // Watched with seeks: the moment, the length, the speed, for the title,
  // and the bar over the picture; a click or drag on the bar asks for
  // that part of the length (-1: none).
  std::string watchLine;
  WatchBar watchBar;
  double seekTo = -1;
  // The program reads typed text from now on (a signature): the window
  // opens the host's input method, then says it is ready.
  bool typingWanted = false;
  bool typingReady = false;
};

}  // namespace sdl
