#include "platform/sdl/display_wait.h"

#include <SDL_syswm.h>
#include <poll.h>

namespace sdl {

bool DisplayWait::Open(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
      info.info.x11.display != nullptr) {
    display_ = info.info.x11.display;
    fd_ = ConnectionNumber(info.info.x11.display);
  }
#else
  (void)window;
#endif
  return fd_ >= 0;
}

void DisplayWait::Wait(int timeoutMs) {
#if defined(SDL_VIDEO_DRIVER_X11)
  // Events Xlib has read already (with a reply, say) are no longer on the
  // socket: gathered at once.
  if (fd_ >= 0 && QLength(static_cast<Display*>(display_)) == 0) {
    pollfd connection{fd_, POLLIN, 0};
    poll(&connection, 1, timeoutMs);
  }
#else
  (void)timeoutMs;
#endif
  SDL_PumpEvents();
}

}  // namespace sdl
