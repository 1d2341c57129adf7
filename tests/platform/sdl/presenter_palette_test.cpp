// The window's renderer path (taken where there is a GPU; SDL's software
// renderer stands in for one here, on the offscreen video driver): a
// change of the colours alone, the pixels the same, reaches the window, as
// each step of a fade does.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "platform/sdl/between_threads.h"
#include "platform/sdl/presenter.h"
#include "platform/sdl/window_settings.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// SDL's video driver and the libraries it loads (EGL and the like) keep
// allocations of their own to the end of the process: not leaks of ours.
class HostLibraryAllocations {
 public:
#if defined(__SANITIZE_ADDRESS__)
  HostLibraryAllocations() { __lsan_disable(); }
  ~HostLibraryAllocations() { __lsan_enable(); }
#else
  HostLibraryAllocations() {}  // user-provided: the guard is no unused variable
  ~HostLibraryAllocations() {}
#endif
  HostLibraryAllocations(const HostLibraryAllocations&) = delete;
  HostLibraryAllocations& operator=(const HostLibraryAllocations&) = delete;
};

class SoftwareRenderer : public testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    settings_.vsync = false;
    settings_.scale = sdl::ScaleMode::kNearest;
    const HostLibraryAllocations host;
    if (SDL_VideoInit("offscreen") != 0) GTEST_SKIP() << "no offscreen video: " << SDL_GetError();
    std::string error;
    ASSERT_TRUE(presenter_.Open(error)) << error;
  }
  void TearDown() override {
    const HostLibraryAllocations host;
    presenter_.Close();
    SDL_VideoQuit();
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
  }

  // Shows `frame` and presents it; the colour the window then has in the
  // middle, as 0xRRGGBB.
  uint32_t PresentAndLook(const sdl::Frame& frame) {
    presenter_.Show(frame);
    // The first moment the pacing allows (host time, after a present).
    now_ = std::max(now_ + 1, presenter_.NextPresentNs());
    presenter_.PresentIfDue(now_, false, nullptr);
    SDL_Surface* surface = SDL_GetWindowSurface(presenter_.Window());
    if (surface == nullptr) {
      ADD_FAILURE() << SDL_GetError();
      return 0;
    }
    const auto* row = static_cast<const uint8_t*>(surface->pixels) +
                      static_cast<ptrdiff_t>(surface->h / 2) * surface->pitch;
    uint32_t pixel = 0;
    SDL_memcpy(&pixel, row + static_cast<ptrdiff_t>(surface->w / 2) * surface->format->BytesPerPixel,
               surface->format->BytesPerPixel);
    uint8_t r = 0, g = 0, b = 0;
    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
    return uint32_t{r} << 16 | uint32_t{g} << 8 | b;
  }

  sdl::WindowSettings settings_;
  sdl::Presenter presenter_{settings_};
  int64_t now_ = 0;
};

TEST_F(SoftwareRenderer, APaletteChangeAloneReachesTheWindow) {
  sdl::Frame frame;
  frame.picture.width = 320;
  frame.picture.height = 200;
  frame.picture.pixels.assign(320 * 200, 7);
  // Colour 7 from white down to black, and up again to another colour.
  for (const uint32_t colour : {0xFFFFFFu, 0xC0C0C0u, 0x808080u, 0x404040u, 0x000000u, 0x20A040u}) {
    frame.palette[7] = 0xFF000000u | colour;
    EXPECT_EQ(PresentAndLook(frame), colour) << std::hex << colour;
  }
}

}  // namespace
