// Counts, in a running window, the frames presented into it: each update
// of the window's pixels (X's DAMAGE extension), over a number of seconds.
//   present_rate WINDOW-ID SECONDS
// Build: g++ -O2 present_rate.cpp -lX11 -l:libXdamage.so.1
#include <X11/Xlib.h>
#include <X11/extensions/damagewire.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

// libXdamage's development header is not always installed; the calls are stable.
extern "C" {
Bool XDamageQueryExtension(Display*, int* eventBase, int* errorBase);
XID XDamageCreate(Display*, Drawable, int level);
void XDamageSubtract(Display*, XID damage, XID repair, XID parts);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: present_rate WINDOW-ID SECONDS\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  int eventBase = 0, errorBase = 0;
  if (display == nullptr || !XDamageQueryExtension(display, &eventBase, &errorBase)) return 1;
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const double seconds = std::atof(argv[2]);
  // One event each time the window goes from untouched to drawn; taking
  // the damage away at once readies the next.
  const XID damage = XDamageCreate(display, window, XDamageReportNonEmpty);
  XSync(display, False);
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  long presents = 0;
  while (Clock::now() < end) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != eventBase + XDamageNotify) continue;
      ++presents;
      XDamageSubtract(display, damage, None, None);
      XFlush(display);
    }
    pollfd ready{ConnectionNumber(display), POLLIN, 0};
    poll(&ready, 1, 5);
  }
  std::printf("%.1f frames presented a second (%ld in %.0f s)\n", presents / seconds, presents, seconds);
  return 0;
}
