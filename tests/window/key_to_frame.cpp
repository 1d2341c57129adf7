// Measures, in a running window, the time from a key press sent through
// the X server (XTest) to the first change of the window's pixels.
//   key_to_frame WINDOW-ID KEY-NAME... (keys are pressed in turn, repeated)
// Build: g++ -O2 key_to_frame.cpp -lX11 -l:libXtst.so.6
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// libXtst's development header is not always installed; the call is stable.
extern "C" int XTestFakeKeyEvent(Display*, unsigned int keycode, Bool isPress, unsigned long delay);

namespace {

using Clock = std::chrono::steady_clock;

std::vector<char> Grab(Display* display, Window window, int width, int height) {
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<char> bytes(image->data, image->data + image->bytes_per_line * image->height);
  XDestroyImage(image);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: key_to_frame WINDOW-ID KEY-NAME...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window window = std::strtoul(argv[1], nullptr, 0);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 1;
  const int rounds = 20;
  std::vector<double> ms;
  for (int round = 0; round < rounds; ++round) {
    const char* name = argv[2 + round % (argc - 2)];
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
    const std::vector<char> before = Grab(display, window, attributes.width, attributes.height);
    const auto start = Clock::now();
    XTestFakeKeyEvent(display, code, True, 0);
    XFlush(display);
    double elapsed = -1;
    while (Clock::now() - start < std::chrono::seconds(2)) {
      if (Grab(display, window, attributes.width, attributes.height) != before) {
        elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        break;
      }
    }
    XTestFakeKeyEvent(display, code, False, 0);
    XFlush(display);
    std::fprintf(stderr, "%.1f ", elapsed);
    if (elapsed >= 0) ms.push_back(elapsed);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  if (ms.empty()) {
    std::printf("no change seen\n");
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::fprintf(stderr, "\n");
  std::printf("key to frame over %zu presses: min %.1f ms, median %.1f ms, max %.1f ms\n", ms.size(), ms.front(),
              ms[ms.size() / 2], ms.back());
  return 0;
}
