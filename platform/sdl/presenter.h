// The window thread's presenter: the window and its renderer, or the
// window's own framebuffer where there is no GPU; the frame shown with its
// blinking cursor, only what changed since the last present, paced to the
// host's refresh; the pause overlay.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/sdl/between_threads.h"
#include "platform/sdl/frame_scaler.h"
#include "platform/sdl/window_settings.h"

namespace sdl {

class Presenter {
 public:
  explicit Presenter(const WindowSettings& settings) : settings_(settings) {}
  // With SDL's video running: the window, black until the first frame.
  bool Open(std::string& error);
  // While the program draws its first screen: the window's own memory
  // touched (made black) now, not at the first present.
  void TouchFramebuffer();
  void Close();
  SDL_Window* Window() const { return window_; }
  // The window's size in output pixels (a high-DPI output has more of them
  // than points); 0 when unknown.
  void OutputSize(int& width, int& height) const;

  // The frame to show from now on.
  void Show(Frame frame) { Take(frame); }
  // The same, handed over: `frame` gets back buffers of an older frame,
  // for the mailbox to have drawn into anew.
  void Take(Frame& frame);
  bool Graphics() const { return haveFrame_ && !shown_.text; }
  // Something changed that the next present must show whole (the window
  // was exposed, resized, paused).
  void Invalidate() { mustPresent_ = wholeNext_ = true; }
  bool MustPresent() const { return mustPresent_; }
  // No present before this host time.
  int64_t NextPresentNs() const { return nextPresentNs_; }
  // `wakeNs`, or the next blink of the cursor if that comes sooner.
  int64_t NextBlink(int64_t wakeNs, int64_t now, bool hidden) const;
  // Presents when something must be shown and the pacing allows it;
  // `pauseKey` is the key that goes on, or null when not paused.
  void PresentIfDue(int64_t now, bool hidden, const char* pauseKey);

  // The notice over the picture from the next present on ("" none).
  void SetNotice(const std::string& text);
  // A replay watched with seeks: its bar over the picture (watch_bar.h),
  // and the part of the length a pointer at window point (x, y) on it
  // means (-1: not on it).
  void SetWatchBar(const WatchBar& bar);
  double WatchBarFraction(int x, int y) const;

  void ReadRefreshRate();
  void ToggleFullscreen();
  // The window manager gave the window this size.
  void Resized(int width, int height);

 private:
  bool CreateRenderer(std::string& error);
  // Draws into the window's own surface from now on, when it holds 32-bit
  // RGB pixels.
  bool UseFramebuffer();
  void Present(int64_t now, const char* pauseKey);
  void PresentToFramebuffer(const machine::Picture& picture, const char* pauseKey);
  void PresentWithRenderer(const machine::Picture& picture, const char* pauseKey);
  // Rows `rows` of the picture's colours into the texture, enlarged `fx`
  // by `fy`; the whole of it when the texture is made anew.
  bool Upload(const machine::Picture& picture, machine::PictureRect rows, int fx, int fy);
  void DrawPauseOverlay(const SDL_Rect& picture, const char* pauseKey);
  void DrawNotice(const SDL_Rect& picture, SDL_Surface* surface);
  // `picture` (the shown frame's, or the one with its cursor) is what the
  // window shows now.
  void Drew(const machine::Picture& picture);
  // What the window shows, to compare the next present with; null when
  // nothing is known.
  const machine::Picture* DrawnPicture() const;
  const Palette* DrawnPalette() const;

  const WindowSettings& settings_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  // The emulated screen, enlarged by whole factors for sharp scaling.
  SDL_Texture* frameTexture_ = nullptr;
  int frameWidth_ = 0, frameHeight_ = 0;
  machine::Picture withCursor_;    // the shown text screen with its cursor
  std::vector<uint32_t> colours_;  // the screen's colours, one a pixel
  // No renderer: the whole picture drawn on the CPU into the window's
  // surface, and only the changed parts handed to the display.
  bool framebuffer_ = false;
  FrameScaler scaler_;
  SDL_Surface* surface_ = nullptr;  // the surface the last present drew into (compared, never read)
  int surfaceWidth_ = 0, surfaceHeight_ = 0;
  // The picture the window shows and its colours, cursor and all. While
  // the shown frame is what was drawn (`drawnIsShown_`) they are that
  // frame's, and `drawn_` is a spare: nothing is copied to keep them.
  machine::Picture drawn_;
  Palette drawnPalette_{};
  bool haveDrawn_ = false;
  bool drawnIsShown_ = false;
  bool wholeNext_ = true;  // the next present draws and hands over everything
  bool overlayShown_ = false;
  std::string notice_;
  SDL_Rect target_{};  // where the last present put the picture
  WatchBar watchBar_;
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
