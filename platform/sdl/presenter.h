// The window thread's presenter: the window and its renderer, the frame
// shown with its blinking cursor, presents paced to the host's refresh,
// and the pause overlay.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/sdl/between_threads.h"
#include "platform/sdl/window_settings.h"

namespace sdl {

class Presenter {
 public:
  explicit Presenter(const WindowSettings& settings) : settings_(settings) {}
  // With SDL's video running: the window, black until the first frame.
  bool Open(std::string& error);
  void Close();
  SDL_Window* Window() const { return window_; }
  SDL_Renderer* Renderer() const { return renderer_; }

  // The frame to show from now on.
  void Show(Frame frame);
  bool Graphics() const { return haveFrame_ && !shown_.text; }
  // Something changed that the next present must show.
  void Invalidate() { mustPresent_ = true; }
  bool MustPresent() const { return mustPresent_; }
  // No present before this host time.
  int64_t NextPresentNs() const { return nextPresentNs_; }
  // `wakeNs`, or the next blink of the cursor if that comes sooner.
  int64_t NextBlink(int64_t wakeNs, int64_t now, bool hidden) const;
  // Presents when something must be shown and the pacing allows it;
  // `pauseKey` is the key that goes on, or null when not paused.
  void PresentIfDue(int64_t now, bool hidden, const char* pauseKey);

  void ReadRefreshRate();
  void ToggleFullscreen();
  // The window manager gave the window this size.
  void Resized(int width, int height);

 private:
  bool CreateRenderer(std::string& error);
  void Present(int64_t now, const char* pauseKey);
  // The picture's colours into the texture, enlarged `fx` by `fy`.
  bool Upload(const machine::Picture& picture, int fx, int fy);
  void DrawPauseOverlay(const SDL_Rect& picture, const char* pauseKey);

  const WindowSettings& settings_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  // The emulated screen, enlarged by whole factors for sharp scaling.
  SDL_Texture* frameTexture_ = nullptr;
  int frameWidth_ = 0, frameHeight_ = 0;
  machine::Picture withCursor_;    // the shown text screen with its cursor
  std::vector<uint32_t> colours_;  // the screen's colours, one a pixel
  static constexpr int kFallbackRefreshHz = 60;
  int64_t refreshNs_ = 1000000000 / kFallbackRefreshHz;
  bool presentNeverWaits_ = false;  // the display's own framebuffer has no vsync

  Frame shown_;  // what the window shows, drawn again on expose and blink
  bool haveFrame_ = false;
  bool mustPresent_ = false;
  bool shownCursorOn_ = false;
  int64_t nextPresentNs_ = 0;
  std::pair<int, int> grownFrom_;  // a size below the minimum, made larger
};

}  // namespace sdl
