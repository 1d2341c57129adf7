// Presenting on the window thread. A present, however long it blocks for
// vsync or a slow renderer, never delays the game's own 70 Hz frames,
// which run on the program's thread.
#include "platform/sdl/presenter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/machine/video/changed_region.h"
#include "platform/machine/video/notice_layer.h"
#include "platform/sdl/pause_overlay.h"
#include "platform/sdl/real_time.h"
#include "platform/sdl/scaling.h"
#include "platform/sdl/watch_bar.h"
#include "platform/sdl/window_title.h"

namespace sdl {

namespace {

using machine::kCursorPhaseNs;
using machine::kVgaFrameNs;

// A vsync'd present blocks until the host's next refresh; starting the
// next one no earlier than this before that refresh keeps the block short.
constexpr int64_t kPresentLeadNs = 2 * kNsPerMs;
// Window managers may shrink a window below its size hints (X11 leaves
// them to the manager): the picture would be unreadable.
constexpr int kMinimumWidth = 320, kMinimumHeight = 240;

// OpenGL with a GPU needs a device the kernel shows for it (DRM, or
// NVIDIA's own). Without one it could only rasterise in software, and
// finding that out would cost loading it (about 90 ms and 60 MiB).
bool HostHasGpu() {
#if defined(__linux__)
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("card") || name.starts_with("renderD")) return true;
  }
  return std::filesystem::exists("/dev/nvidiactl", error);
#else
  return true;
#endif
}

// An OpenGL renderer on a software rasteriser (Mesa's llvmpipe or softpipe,
// as on a machine without a GPU or under Xvfb). A renderer the player chose
// with SDL_RENDER_DRIVER is kept.
bool RasterisesInSoftware(SDL_Renderer* renderer) {
  const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (chosen != nullptr && chosen[0] != '\0') return false;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || SDL_strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (getString == nullptr) return false;
  constexpr unsigned int kGlRenderer = 0x1F01;
  const char* name = reinterpret_cast<const char*>(getString(kGlRenderer));
  return name != nullptr && (SDL_strstr(name, "llvmpipe") != nullptr || SDL_strstr(name, "softpipe") != nullptr ||
                             SDL_strstr(name, "Software Rasterizer") != nullptr);
}

}  // namespace

bool Presenter::Open(std::string& error) {
  // A 4:3 window of whole multiples of 320x240 that fits the desktop.
  int scale = 3;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0) scale = std::clamp(usable.h * 9 / 10 / 240, 1, 4);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                             flags);
  if (window_ == nullptr) {
    error = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kMinimumWidth, kMinimumHeight);
  if (!framebuffer_ && !CreateRenderer(error)) {
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    return false;
  }
  ReadRefreshRate();
  if (framebuffer_) {
    presentNeverWaits_ = true;
    return true;  // black until the first screen: the first present draws it all
  }
  SDL_RendererInfo info;
  const char* framebuffer = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  presentNeverWaits_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0 &&
                       framebuffer != nullptr &&
                       (SDL_strcmp(framebuffer, "0") == 0 || SDL_strcasecmp(framebuffer, "false") == 0);
  // Black until the program shows its first screen.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

bool Presenter::CreateRenderer(std::string& error) {
  const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const bool playerChose = chosen != nullptr && chosen[0] != '\0';
  if (!playerChose && !HostHasGpu() && UseFramebuffer()) return true;
  const Uint32 vsync = settings_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  if (playerChose || HostHasGpu()) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | vsync);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, vsync);
  }
  if (renderer_ != nullptr && RasterisesInSoftware(renderer_)) {
    // OpenGL without a GPU draws on the CPU at a much higher cost than
    // drawing the same picture on the CPU directly.
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (UseFramebuffer()) return true;
  }
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) error = SDL_GetError();
  return renderer_ != nullptr;
}

bool Presenter::UseFramebuffer() {
  // Not OpenGL's texture for the window's pixels, which a software
  // rasteriser would draw once more: the display's own framebuffer (X11's
  // shared memory images) costs a fraction.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  // The scaler writes 32-bit RGB; any other display takes the software
  // renderer, which converts.
  framebuffer_ = surface != nullptr && surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 &&
                 surface->format->Gmask == 0xFF00 && surface->format->Bmask == 0xFF;
  return framebuffer_;
}

void Presenter::TouchFramebuffer() {
  if (!framebuffer_) return;
  if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) SDL_FillRect(surface, nullptr, 0);
}

void Presenter::OutputSize(int& width, int& height) const {
  width = height = 0;
  if (framebuffer_) {
    // The surface's size is what the picture was laid out in.
    width = surfaceWidth_;
    height = surfaceHeight_;
    if (width <= 0 || height <= 0) SDL_GetWindowSizeInPixels(window_, &width, &height);
  } else if (renderer_ == nullptr || SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) {
    width = height = 0;
  }
}

void Presenter::Close() {
  if (frameTexture_ != nullptr) SDL_DestroyTexture(frameTexture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
}

void Presenter::Take(Frame& frame) {
  // The shown frame is what the window shows: kept as the picture drawn
  // (its buffers swapped, not copied) before the new one takes its place.
  if (drawnIsShown_) {
    std::swap(drawn_, shown_.picture);
    drawnPalette_ = shown_.palette;
    drawnIsShown_ = false;
  }
  std::swap(shown_, frame);
  haveFrame_ = true;
  mustPresent_ = true;
}

int64_t Presenter::NextBlink(int64_t wakeNs, int64_t now, bool hidden) const {
  if (haveFrame_ && shown_.text && !hidden) wakeNs = std::min(wakeNs, (now / kCursorPhaseNs + 1) * kCursorPhaseNs);
  return wakeNs;
}

void Presenter::PresentIfDue(int64_t now, bool hidden, const char* pauseKey) {
  if (haveFrame_ && shown_.text && machine::CursorPhaseOn(now) != shownCursorOn_) mustPresent_ = true;
  // Hidden, the window shows nothing: the frame waits for its return.
  if (!mustPresent_ || !haveFrame_ || hidden || now < nextPresentNs_) return;
  Present(now, pauseKey);
  const int64_t done = HostNow();
  // With vsync the present returned at a host refresh: the next one is
  // a refresh away. A present that cannot wait for one keeps to a steady
  // beat of the refresh instead. Without vsync, faster than the emulated
  // VGA shows nothing new.
  if (settings_.vsync && presentNeverWaits_) {
    nextPresentNs_ = (nextPresentNs_ > now - refreshNs_ ? nextPresentNs_ : now) + refreshNs_;
  } else {
    nextPresentNs_ = settings_.vsync ? done + refreshNs_ - kPresentLeadNs : done + kVgaFrameNs / 2;
  }
}

void Presenter::ReadRefreshRate() {
  SDL_DisplayMode mode;
  int hz = kFallbackRefreshHz;
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
  refreshNs_ = 1000000000 / hz;
}

void Presenter::ToggleFullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  Invalidate();
}

void Presenter::Resized(int width, int height) {
  const bool small = width < kMinimumWidth || height < kMinimumHeight;
  // Once for each size: a manager that insists (a tiling one) keeps it.
  const std::pair<int, int> size{width, height};
  if (small && size != grownFrom_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0)
    SDL_SetWindowSize(window_, std::max(width, kMinimumWidth), std::max(height, kMinimumHeight));
  grownFrom_ = small ? size : std::pair<int, int>{};
  Invalidate();
}

void Presenter::Present(int64_t now, const char* pauseKey) {
  mustPresent_ = false;
  const machine::Picture* shownPicture = &shown_.picture;
  shownCursorOn_ = machine::CursorPhaseOn(now);
  if (shown_.text && shownCursorOn_) {
    withCursor_ = shown_.picture;
    machine::DrawTextCursor(withCursor_, shown_.cursor);
    shownPicture = &withCursor_;
  }
  const machine::Picture& picture = *shownPicture;
  if (picture.width <= 0 || picture.height <= 0) return;
  if (framebuffer_) PresentToFramebuffer(picture, pauseKey);
  else
    PresentWithRenderer(picture, pauseKey);
}

void Presenter::Drew(const machine::Picture& picture) {
  haveDrawn_ = true;
  if (&picture == &shown_.picture) {
    drawnIsShown_ = true;
    return;
  }
  // The text screen with its cursor: made anew at the next present that shows it.
  std::swap(drawn_, withCursor_);
  drawnPalette_ = shown_.palette;
  drawnIsShown_ = false;
}

const machine::Picture* Presenter::DrawnPicture() const {
  if (!haveDrawn_) return nullptr;
  return drawnIsShown_ ? &shown_.picture : &drawn_;
}

const Palette* Presenter::DrawnPalette() const {
  if (!haveDrawn_) return nullptr;
  return drawnIsShown_ ? &shown_.palette : &drawnPalette_;
}

void Presenter::PresentToFramebuffer(const machine::Picture& picture, const char* pauseKey) {
  // Made anew after a resize; the pixels it keeps are the last present's.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  const Layout layout = ComputeLayout(settings_.scale, picture.width, picture.height, surface->w, surface->h);
  if (layout.target.w <= 0 || layout.target.h <= 0) return;
  const int fx = layout.prescaleWidth > 0 ? layout.prescaleWidth / picture.width : 1;
  const int fy = layout.prescaleHeight > 0 ? layout.prescaleHeight / picture.height : 1;
  const SDL_Rect target{layout.target.x, layout.target.y, layout.target.w, layout.target.h};
  // The overlay covers the picture; a new surface holds nothing yet.
  const bool whole = wholeNext_ || surface != surface_ || surface->w != surfaceWidth_ || surface->h != surfaceHeight_ ||
                     pauseKey != nullptr || overlayShown_ || !notice_.empty() || watchBar_.shown ||
                     target.x != target_.x || target.y != target_.y ||
                     !scaler_.Matches(picture.width, picture.height, fx, fy, target.w, target.h, layout.linear);
  if (whole) {
    scaler_.SetLayout(picture.width, picture.height, fx, fy, target.w, target.h, layout.linear);
    // The bars only: the scaler draws all of the target (at the first
    // present that is the first touch of the window's whole memory).
    const SDL_Rect bars[] = {{0, 0, surface->w, target.y},
                             {0, target.y + target.h, surface->w, surface->h - target.y - target.h},
                             {0, target.y, target.x, target.h},
                             {target.x + target.w, target.y, surface->w - target.x - target.w, target.h}};
    for (const SDL_Rect& bar : bars)
      if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, 0);
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  uint8_t* origin = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(target.y) * surface->pitch +
                    static_cast<ptrdiff_t>(target.x) * 4;
  std::vector<Rect> parts = scaler_.UpdateFrom(DrawnPicture(), DrawnPalette(), picture, shown_.palette, whole, origin,
                                               surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  Drew(picture);
  surface_ = surface;
  surfaceWidth_ = surface->w;
  surfaceHeight_ = surface->h;
  target_ = target;
  wholeNext_ = false;
  overlayShown_ = false;
  if (whole) {
    if (pauseKey != nullptr) sdl::DrawPauseOverlay(surface, target, pauseKey);
    if (watchBar_.shown) DrawWatchBar(surface, target, watchBar_);
    DrawNotice(target, surface);
    overlayShown_ = pauseKey != nullptr || !notice_.empty();
    SDL_UpdateWindowSurface(window_);
    return;
  }
  // An unchanged frame presents nothing.
  if (parts.empty()) return;
  std::vector<SDL_Rect> rects;
  for (const Rect& part : parts) rects.push_back({target.x + part.x, target.y + part.y, part.w, part.h});
  SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

void Presenter::PresentWithRenderer(const machine::Picture& picture, const char* pauseKey) {
  int outputWidth = 0, outputHeight = 0;
  if (SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight) != 0) return;
  const Layout layout = ComputeLayout(settings_.scale, picture.width, picture.height, outputWidth, outputHeight);
  if (layout.target.w <= 0 || layout.target.h <= 0) return;
  // Sharp scaling's whole enlargement is done here, into the texture: a
  // software renderer (no GPU) pays far less for the larger upload than
  // for a second pass through a render target.
  const int fx = layout.prescaleWidth > 0 ? layout.prescaleWidth / picture.width : 1;
  const int fy = layout.prescaleHeight > 0 ? layout.prescaleHeight / picture.height : 1;
  // Only the rows that changed go into the texture; an unchanged frame,
  // with nothing else to show, is not presented at all.
  const machine::Picture* drawn = DrawnPicture();
  const bool whole = wholeNext_ || pauseKey != nullptr || overlayShown_ || watchBar_.shown || drawn == nullptr ||
                     shown_.palette != *DrawnPalette();
  const machine::PictureRect rows = whole ? machine::PictureRect{0, 0, picture.width, picture.height}
                                          : machine::ChangedRows(*drawn, picture);
  if (rows.height == 0) return;
  if (!Upload(picture, rows, fx, fy)) return;
  Drew(picture);
  wholeNext_ = false;
  overlayShown_ = pauseKey != nullptr;

  const SDL_Rect target{layout.target.x, layout.target.y, layout.target.w, layout.target.h};
  SDL_SetTextureScaleMode(frameTexture_, layout.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, frameTexture_, nullptr, &target);
  if (pauseKey != nullptr) DrawPauseOverlay(target, pauseKey);
  if (watchBar_.shown) DrawWatchBar(renderer_, target, watchBar_);
  target_ = target;
  DrawNotice(target, nullptr);
  SDL_RenderPresent(renderer_);
}

bool Presenter::Upload(const machine::Picture& picture, machine::PictureRect rows, int fx, int fy) {
  const int textureWidth = picture.width * fx, textureHeight = picture.height * fy;
  if (frameTexture_ == nullptr || textureWidth != frameWidth_ || textureHeight != frameHeight_) {
    if (frameTexture_ != nullptr) SDL_DestroyTexture(frameTexture_);
    frameTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, textureWidth,
                                      textureHeight);
    frameWidth_ = textureWidth;
    frameHeight_ = textureHeight;
    if (frameTexture_ == nullptr) return false;
    rows = {0, 0, picture.width, picture.height};
  }
  // The colours, at one pixel a pixel.
  const size_t width = static_cast<size_t>(picture.width);
  colours_.resize(width * static_cast<size_t>(rows.height));
  const uint8_t* indices = picture.pixels.data() + static_cast<size_t>(rows.y) * width;
  for (size_t i = 0; i < colours_.size(); ++i) colours_[i] = shown_.palette[indices[i]];
  const SDL_Rect area{0, rows.y * fy, textureWidth, rows.height * fy};
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(frameTexture_, &area, &pixels, &pitch) != 0) return false;
  for (int y = 0; y < rows.height; ++y) {
    const uint32_t* in = colours_.data() + static_cast<size_t>(y) * width;
    auto* first = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y * fy) * pitch);
    if (fx == 1) {
      std::copy(in, in + width, first);
    } else {
      uint32_t* out = first;
      for (size_t x = 0; x < width; ++x, out += fx) std::fill(out, out + fx, in[x]);
    }
    for (int copy = 1; copy < fy; ++copy)
      std::memcpy(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y * fy + copy) * pitch, first,
                  static_cast<size_t>(textureWidth) * sizeof(uint32_t));
  }
  SDL_UnlockTexture(frameTexture_);
  return true;
}

void Presenter::SetWatchBar(const WatchBar& bar) {
  if (bar == watchBar_) return;
  watchBar_ = bar;
  mustPresent_ = true;
}

double Presenter::WatchBarFraction(int x, int y) const {
  if (!watchBar_.shown || window_ == nullptr) return -1;
  int pointsWide = 0, pointsHigh = 0, outputWide = 0, outputHigh = 0;
  SDL_GetWindowSize(window_, &pointsWide, &pointsHigh);
  OutputSize(outputWide, outputHigh);
  if (pointsWide <= 0 || pointsHigh <= 0 || outputWide <= 0) return -1;
  return BarFraction(target_, x * outputWide / pointsWide, y * outputHigh / pointsHigh);
}

// Paused, the picture says so itself (the title is hidden in fullscreen):
// dimmed, with the word and the key that goes on in the text font. Drawn
// over the emulated screen, never into it, so screenshots and captures
// stay the game's.
void Presenter::DrawPauseOverlay(const SDL_Rect& picture, const char* pauseKey) {
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 176);
  SDL_RenderFillRect(renderer_, &picture);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  const std::vector<SDL_Rect> dots = PauseDots(picture, pauseKey);
  SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
  SDL_RenderFillRects(renderer_, dots.data(), static_cast<int>(dots.size()));
}

void Presenter::SetNotice(const std::string& text) {
  if (text == notice_) return;
  notice_ = text;
  Invalidate();
}

// The notice over the picture, as the pause overlay is: into the window's
// surface, or with the renderer when `surface` is null.
void Presenter::DrawNotice(const SDL_Rect& picture, SDL_Surface* surface) {
  if (notice_.empty()) return;
  const machine::NoticeDrawing drawing = machine::LayOutNotice(notice_, {picture.x, picture.y, picture.w, picture.h});
  if (surface != nullptr) {
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    machine::DrawNotice(static_cast<uint32_t*>(surface->pixels), surface->w, surface->h, surface->pitch / 4, drawing);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return;
  }
  const SDL_Rect box{drawing.box.x, drawing.box.y, drawing.box.w, drawing.box.h};
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 176);
  SDL_RenderFillRect(renderer_, &box);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  std::vector<SDL_Rect> dots;
  dots.reserve(drawing.dots.size());
  for (const machine::NoticeRect& dot : drawing.dots) dots.push_back({dot.x, dot.y, dot.w, dot.h});
  SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
  SDL_RenderFillRects(renderer_, dots.data(), static_cast<int>(dots.size()));
}

}  // namespace sdl
