// A short sleep of the window thread on the display's own connection.
// SDL_WaitEventTimeout asks the display for events three times around each
// wait (a read of its socket each, most finding nothing), which is most of
// what the window costs while a level plays; a sleep until the next
// present's moment needs one look at the connection and one gathering of
// what came. Its own unit: the X11 headers' names stay out of the rest.
#pragma once

#include <SDL.h>

namespace sdl {

class DisplayWait {
 public:
  // True where the window is on X11; elsewhere SDL's own wait is kept.
  bool Open(SDL_Window* window);
  // Sleeps until the display sends something or `timeoutMs` pass, then
  // gathers the host's events into SDL's queue.
  void Wait(int timeoutMs);

 private:
  void* display_ = nullptr;
  int fd_ = -1;
};

}  // namespace sdl
