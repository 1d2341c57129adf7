// Measures the time from a program's launch to the first content in its
// window: the first pixel that is not black in the window of that name.
//   first_content LAUNCH-NS NAME   (LAUNCH-NS: CLOCK_REALTIME, date +%s%N)
// A NAME ending in * matches the titles that begin with the rest (another
// program's title that says more than its name).
// Build: g++ -O2 first_content.cpp -lX11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int64_t RealNowNs() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

bool NameMatches(const char* title, const char* name) {
  const size_t length = std::strlen(name);
  if (length > 0 && name[length - 1] == '*') return std::strncmp(title, name, length - 1) == 0;
  return std::strcmp(title, name) == 0;
}

Window FindNamed(Display* display, Window parent, const char* name) {
  Window root, up, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) && title != nullptr) {
      if (NameMatches(title, name)) found = children[i];
      XFree(title);
    }
    if (found == 0) found = FindNamed(display, children[i], name);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Any pixel of the window that is not black.
bool ShowsSomething(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool any = false;
  for (int y = 0; y < image->height && !any; ++y) {
    if (image->bits_per_pixel == 32) {  // the common case, read directly: a poll must stay short
      const auto* row = reinterpret_cast<const uint32_t*>(image->data + y * image->bytes_per_line);
      for (int x = 0; x < image->width && !any; ++x) any = (row[x] & 0xFFFFFF) != 0;
    } else {
      for (int x = 0; x < image->width && !any; ++x) any = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
    }
  }
  XDestroyImage(image);
  return any;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // a window that went away meanwhile

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: first_content LAUNCH-NS NAME\n");
    return 2;
  }
  const int64_t launch = std::strtoll(argv[1], nullptr, 10);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  XSetErrorHandler(IgnoreErrors);
  // Polled every half millisecond: the figure is a few tens of them. The
  // window is looked for each time: a renderer may make it anew.
  while (RealNowNs() - launch < 30'000'000'000) {
    const Window window = FindNamed(display, DefaultRootWindow(display), argv[2]);
    if (window != 0 && ShowsSomething(display, window)) {
      std::printf("launch to first content: %.1f ms\n", (RealNowNs() - launch) / 1e6);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::printf("launch to first content: none in 30 s\n");
  return 1;
}
