// The emulated PC in a window: its clock follows real time, its screen is
// presented at the host's refresh, the host keyboard and mouse feed its
// keyboard controller and mouse driver.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/sdl/key_table.h"
#include "platform/sdl/palette.h"
#include "platform/sdl/scaling.h"
#include "platform/sdl/screenshot.h"
#include "platform/sdl/window_settings.h"

namespace sdl {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr char kTitle[] = "vuro taplimo!";
constexpr int64_t kMs = 1000000;
constexpr uint8_t kGraphicsModeNumber = 0x13;

// One emulated VGA frame (449 lines of 32000000/1007 ns), for the cursor.
constexpr int64_t kVgaFrameNs = 14268123;
// The VGA cursor is on for 8 frames, off for 8.
constexpr int64_t kCursorPhaseNs = 8 * kVgaFrameNs;
// Scan lines 13 and 14 of the 16-line cell: the BIOS's underline cursor.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;
constexpr int kCellHeight = 16;

// Polls with no wait between them: after this many the program is in a
// polling loop, and each further poll waits a little for input.
constexpr int kTightLoopPolls = 16;
constexpr int64_t kTightLoopWaitNs = 1 * kMs;
constexpr int64_t kPumpIntervalNs = 1 * kMs;
// ReadKey waits in steps of this, so a close request from a signal is
// acted on promptly even when no event wakes the window.
constexpr int64_t kKeyWaitStepNs = 100 * kMs;
// A vsync'd present blocks until the host's next refresh; starting it no
// earlier than this before that refresh keeps the block short.
constexpr int64_t kPresentLeadNs = 2 * kMs;
constexpr int kFallbackRefreshHz = 60;

std::optional<WindowSettings> theSettings;

class Window final : public machine::Backend {
 public:
  bool Open(const WindowSettings& settings, std::string& error);
  void StartClock() { epoch_ = SteadyClock::now(); }

  void AdvanceTo(int64_t ns, machine::WaitKind kind) override;
  void Poll() override;
  void WaitForKey() override;
  void ScreenChanged() override {}
  void Shutdown() override;

 private:
  // The state of the emulated screen a presented frame showed.
  struct Shown {
    uint8_t mode = 0xFF;
    int columns = 0;
    std::vector<uint8_t> memory;
    std::array<uint8_t, 768> dac{};
    int cursorColumn = -1, cursorRow = -1;
    bool cursorOn = false;
  };

  int64_t RealNow() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - epoch_).count();
  }
  bool TextMode() const { return machine::Mode() != kGraphicsModeNumber; }
  bool CursorOn(int64_t realNs) const { return (realNs / kCursorPhaseNs) % 2 == 0; }
  int64_t NextCursorToggle(int64_t realNs) const { return (realNs / kCursorPhaseNs + 1) * kCursorPhaseNs; }

  // Waits until real time `until`, or less when an event comes first; the
  // events are handled.
  void WaitUntil(int64_t until);
  void DrainEvents();
  void HandleEvent(const SDL_Event& event);
  void HandleKey(const SDL_KeyboardEvent& key);
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void ReleaseEverything();
  void UpdateCapture();

  void PresentIfDue();
  bool ScreenDiffers(int64_t realNs) const;
  void Present(int64_t realNs);
  void ToggleFullscreen();
  void ReadRefreshRate();
  void TakeScreenshot();

  WindowSettings settings_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;  // the emulated screen, one texel a pixel
  int frameWidth_ = 0, frameHeight_ = 0;
  SDL_Texture* prescaled_ = nullptr;  // sharp scaling's whole-multiple step
  int prescaledWidth_ = 0, prescaledHeight_ = 0;
  bool targetsWork_ = true;

  SteadyClock::time_point epoch_ = SteadyClock::now();
  int64_t lastPumpNs_ = -kPumpIntervalNs;
  int pollsSinceWait_ = 0;
  int displayWritesInARow_ = 0;

  Shown shown_;
  bool mustPresent_ = true;  // exposed, resized: draw again whatever changed
  int64_t nextPresentNs_ = 0;
  int64_t refreshNs_ = 1000000000 / kFallbackRefreshHz;

  bool focused_ = false;
  bool userReleasedPointer_ = false;  // Ctrl+F10 until the next click
  bool captured_ = false;
  bool swallowClick_[2] = {false, false};  // the click that captured again
  double mickeyRestX_ = 0, mickeyRestY_ = 0;
  // Host keys that reached the emulated keyboard, and shortcuts that did not.
  std::array<bool, SDL_NUM_SCANCODES> down_{};
  std::array<bool, SDL_NUM_SCANCODES> swallowed_{};
  bool buttonDown_[2] = {false, false};
};

bool Window::Open(const WindowSettings& settings, std::string& error) {
  settings_ = settings;
  // The machine has its own SIGINT/SIGTERM handling; it must see them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return false;
  }
  // A 4:3 window of whole multiples of 320x240 that fits the desktop.
  int scale = 3;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0)
    scale = std::clamp(usable.h * 9 / 10 / 240, 1, 4);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                             flags);
  if (window_ == nullptr) {
    error = SDL_GetError();
    SDL_Quit();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  const Uint32 vsync = settings.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | vsync);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, vsync);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    error = SDL_GetError();
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_Quit();
    return false;
  }
  SDL_RendererInfo info;
  targetsWork_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
  ReadRefreshRate();
  SDL_StopTextInput();  // keys only: no input method in the way
  focused_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
  return true;
}

void Window::ReadRefreshRate() {
  SDL_DisplayMode mode;
  int hz = kFallbackRefreshHz;
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
  refreshNs_ = 1000000000 / hz;
}

void Window::Shutdown() {
  if (window_ == nullptr) return;
  SDL_SetRelativeMouseMode(SDL_FALSE);
  if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
  if (frame_ != nullptr) SDL_DestroyTexture(frame_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  prescaled_ = frame_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  SDL_Quit();
}

// ------------------------------------------------------------------- time

void Window::AdvanceTo(int64_t ns, machine::WaitKind kind) {
  pollsSinceWait_ = 0;
  // One page copy onto the display is usually the first step of drawing a
  // screen (the menu copies its backdrop, then writes its text): showing
  // it would flash a half-drawn screen for a whole host refresh. Copies in
  // a row with no other wait between them are an animation, and shown.
  bool mayPresent = true;
  if (kind == machine::WaitKind::kDisplayWrite) {
    mayPresent = ++displayWritesInARow_ >= 2;
  } else {
    displayWritesInARow_ = 0;
  }
  DrainEvents();
  if (mayPresent) PresentIfDue();
  for (int64_t now = RealNow(); now < ns; now = RealNow()) {
    int64_t wake = ns;
    if (TextMode()) wake = std::min(wake, NextCursorToggle(now));
    WaitUntil(wake);
    if (mayPresent) PresentIfDue();
  }
  machine::SetNow(ns);
}

void Window::Poll() {
  int64_t now = RealNow();
  if (now - lastPumpNs_ >= kPumpIntervalNs) {
    lastPumpNs_ = now;
    DrainEvents();
    PresentIfDue();
  }
  // A loop that only polls (waiting for Esc, for the next tick) sleeps
  // between its polls instead of spinning; input still wakes it at once.
  if (++pollsSinceWait_ > kTightLoopPolls) WaitUntil(RealNow() + kTightLoopWaitNs);
  machine::SetNow(RealNow());
}

void Window::WaitForKey() {
  pollsSinceWait_ = 0;
  displayWritesInARow_ = 0;
  const int64_t giveBack = RealNow() + kKeyWaitStepNs;
  DrainEvents();
  PresentIfDue();
  for (int64_t now = RealNow(); machine::KeysBuffered() == 0 && now < giveBack; now = RealNow()) {
    int64_t wake = giveBack;
    if (TextMode()) wake = std::min(wake, NextCursorToggle(now));
    WaitUntil(wake);
    PresentIfDue();
  }
  machine::SetNow(RealNow());
}

void Window::WaitUntil(int64_t until) {
  const int64_t remaining = until - RealNow();
  if (remaining <= 0) return;
  // SDL waits in whole milliseconds; the last part is slept exactly.
  if (remaining >= 2 * kMs) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(remaining / kMs) - 1) == 1) {
      HandleEvent(event);
      DrainEvents();
      return;
    }
  }
  std::this_thread::sleep_until(epoch_ + std::chrono::nanoseconds(until));
  DrainEvents();
}

// ----------------------------------------------------------------- events

void Window::DrainEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event) == 1) HandleEvent(event);
  UpdateCapture();
}

void Window::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      // The machine ends the program in its own order; a second close
      // while that runs ends it at once.
      machine::RequestClose();
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(event.key);
      break;
    case SDL_MOUSEMOTION:
      if (!captured_) break;
      mickeyRestX_ += event.motion.xrel * settings_.mouseSensitivity;
      mickeyRestY_ += event.motion.yrel * settings_.mouseSensitivity;
      {
        const double wholeX = std::trunc(mickeyRestX_);
        const double wholeY = std::trunc(mickeyRestY_);
        mickeyRestX_ -= wholeX;
        mickeyRestY_ -= wholeY;
        if (wholeX != 0 || wholeY != 0)
          machine::MouseMotion(static_cast<int32_t>(wholeX), static_cast<int32_t>(wholeY));
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int button = event.button.button == SDL_BUTTON_LEFT ? 0 : event.button.button == SDL_BUTTON_RIGHT ? 1 : -1;
      if (button < 0 || !focused_) break;
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      if (down && !captured_ && userReleasedPointer_ && !TextMode()) {
        // This click takes the pointer back; it does not fire.
        userReleasedPointer_ = false;
        swallowClick_[button] = true;
        UpdateCapture();
        break;
      }
      if (!down && swallowClick_[button]) {
        swallowClick_[button] = false;
        break;
      }
      if (!captured_) break;
      if (buttonDown_[button] == down) break;
      buttonDown_[button] = down;
      machine::MouseButton(button, down);
      break;
    }
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      mustPresent_ = true;
      break;
    default:
      break;
  }
}

void Window::HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      focused_ = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      focused_ = false;
      ReleaseEverything();
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      ReadRefreshRate();
      mustPresent_ = true;
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
      mustPresent_ = true;
      break;
    default:
      break;
  }
  UpdateCapture();
}

// What the game saw pressed is released when the window loses the keyboard
// and mouse: no key stays down in the emulated PC.
void Window::ReleaseEverything() {
  for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
    swallowed_[code] = false;
    if (!down_[code]) continue;
    down_[code] = false;
    if (auto key = PcKeyFor(static_cast<SDL_Scancode>(code))) machine::KeyRelease(key->scanCode);
  }
  for (int button = 0; button < 2; ++button) {
    swallowClick_[button] = false;
    if (!buttonDown_[button]) continue;
    buttonDown_[button] = false;
    machine::MouseButton(button, false);
  }
}

void Window::UpdateCapture() {
  const bool want = focused_ && !userReleasedPointer_ && !TextMode();
  if (want == captured_) return;
  if (SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE) != 0 && want) return;
  captured_ = want;
  mickeyRestX_ = mickeyRestY_ = 0;
  if (!captured_)
    for (int button = 0; button < 2; ++button)
      if (buttonDown_[button]) {
        buttonDown_[button] = false;
        machine::MouseButton(button, false);
      }
}

void Window::HandleKey(const SDL_KeyboardEvent& key) {
  const SDL_Scancode code = key.keysym.scancode;
  if (code < 0 || code >= SDL_NUM_SCANCODES) return;
  const bool press = key.type == SDL_KEYDOWN;
  const Uint16 mod = key.keysym.mod;
  if (!press) {
    if (swallowed_[code]) {
      swallowed_[code] = false;
      return;
    }
    if (!down_[code]) return;
    down_[code] = false;
    if (auto pc = PcKeyFor(code)) machine::KeyRelease(pc->scanCode);
    return;
  }
  if (!focused_) return;

  // The window's own keys never reach the game.
  const bool alt = (mod & KMOD_ALT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  if (swallowed_[code]) return;  // a shortcut's key repeat
  if ((code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) && alt) {
    swallowed_[code] = true;
    ToggleFullscreen();
    return;
  }
  if (code == SDL_SCANCODE_PRINTSCREEN || (code == SDL_SCANCODE_F5 && ctrl)) {
    swallowed_[code] = true;
    TakeScreenshot();
    return;
  }
  if (code == SDL_SCANCODE_F10 && ctrl) {
    swallowed_[code] = true;
    userReleasedPointer_ = true;
    UpdateCapture();
    return;
  }

  const std::optional<PcKey> pc = PcKeyFor(code);
  if (!pc) return;
  KeyModifiers held;
  held.shift = (mod & KMOD_SHIFT) != 0;
  held.ctrl = ctrl;
  held.alt = alt;
  held.capsLock = (mod & KMOD_CAPS) != 0;
  held.numLock = (mod & KMOD_NUM) != 0;
  const std::optional<uint8_t> character = BiosCharacterFor(*pc, held);
  down_[code] = true;
  // A held key repeats as the PC's typematic repeat: make code and
  // character again. Keys that only change the state (shift, ctrl, alt,
  // the locks) put nothing into the buffer; the emulated keyboard has no
  // port-60h-only press yet, so they are not passed on at all.
  if (character) machine::KeyPress(pc->scanCode, *character);
}

void Window::ToggleFullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  mustPresent_ = true;
}

void Window::TakeScreenshot() {
  std::string error;
  const std::string name = SaveScreenshot(error);
  if (name.empty())
    std::fprintf(stderr, "vuro: screenshot not saved: %s\n", error.c_str());
  else
    std::fprintf(stderr, "vuro: screenshot saved as %s\n", name.c_str());
}

// ----------------------------------------------------------- presentation

void Window::PresentIfDue() {
  const int64_t now = RealNow();
  if (now < nextPresentNs_) return;
  if (!mustPresent_ && !ScreenDiffers(now)) return;
  Present(now);
  const int64_t done = RealNow();
  // With vsync the present returned at a host refresh: the next one is a
  // refresh period away. Without it, presenting faster than the emulated
  // VGA draws shows nothing new.
  nextPresentNs_ = settings_.vsync ? done + refreshNs_ - kPresentLeadNs : done + kVgaFrameNs / 2;
}

bool Window::ScreenDiffers(int64_t realNs) const {
  const uint8_t mode = machine::Mode();
  if (mode != shown_.mode) return true;
  if (std::memcmp(machine::Dac(), shown_.dac.data(), shown_.dac.size()) != 0) return true;
  if (mode == kGraphicsModeNumber) return std::memcmp(machine::Display(), shown_.memory.data(), 64000) != 0;
  const int columns = machine::TextColumns();
  if (columns != shown_.columns) return true;
  if (std::memcmp(machine::Text(), shown_.memory.data(), static_cast<size_t>(25 * columns * 2)) != 0) return true;
  return machine::CursorColumn() != shown_.cursorColumn || machine::CursorRow() != shown_.cursorRow ||
         CursorOn(realNs) != shown_.cursorOn;
}

void Window::Present(int64_t realNs) {
  mustPresent_ = false;
  // Remember what this frame shows.
  shown_.mode = machine::Mode();
  std::memcpy(shown_.dac.data(), machine::Dac(), shown_.dac.size());
  if (shown_.mode == kGraphicsModeNumber) {
    shown_.columns = 0;
    shown_.memory.assign(machine::Display(), machine::Display() + 64000);
  } else {
    shown_.columns = machine::TextColumns();
    shown_.memory.assign(machine::Text(), machine::Text() + 25 * shown_.columns * 2);
  }
  shown_.cursorColumn = machine::CursorColumn();
  shown_.cursorRow = machine::CursorRow();
  shown_.cursorOn = CursorOn(realNs);

  const machine::Picture picture = machine::RenderScreen();
  if (picture.width <= 0 || picture.height <= 0) return;
  if (frame_ == nullptr || picture.width != frameWidth_ || picture.height != frameHeight_) {
    if (frame_ != nullptr) SDL_DestroyTexture(frame_);
    frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, picture.width,
                               picture.height);
    if (frame_ == nullptr) return;
    frameWidth_ = picture.width;
    frameHeight_ = picture.height;
  }
  uint32_t palette[256];
  DacToArgb(machine::Dac(), palette);
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(frame_, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < picture.height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch);
    const uint8_t* source = picture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(picture.width);
    for (int x = 0; x < picture.width; ++x) row[x] = palette[source[x]];
  }
  // The text cursor, in the colour of the character under it.
  if (shown_.mode != kGraphicsModeNumber && shown_.cursorOn && shown_.cursorRow >= 0 && shown_.cursorRow < 25 &&
      shown_.cursorColumn >= 0 && shown_.cursorColumn < shown_.columns) {
    const int cellWidth = picture.width / shown_.columns;
    const uint8_t attribute = machine::Text()[2 * (shown_.cursorRow * shown_.columns + shown_.cursorColumn) + 1];
    const uint32_t colour = palette[machine::TextColourDacIndex(attribute & 0x0F)];
    for (int line = kCursorFirstLine; line <= kCursorLastLine; ++line) {
      uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) +
                                                  static_cast<ptrdiff_t>(shown_.cursorRow * kCellHeight + line) * pitch);
      for (int x = 0; x < cellWidth; ++x) row[shown_.cursorColumn * cellWidth + x] = colour;
    }
  }
  SDL_UnlockTexture(frame_);

  int outputWidth = 0, outputHeight = 0;
  if (SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight) != 0) return;
  const Layout layout = ComputeLayout(settings_.scale, picture.width, picture.height, outputWidth, outputHeight);
  const SDL_Rect target{layout.target.x, layout.target.y, layout.target.w, layout.target.h};
  SDL_Texture* source = frame_;
  if (layout.prescaleWidth > 0 && targetsWork_) {
    if (prescaled_ == nullptr || prescaledWidth_ != layout.prescaleWidth || prescaledHeight_ != layout.prescaleHeight) {
      if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
      prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                     layout.prescaleWidth, layout.prescaleHeight);
      prescaledWidth_ = layout.prescaleWidth;
      prescaledHeight_ = layout.prescaleHeight;
    }
    if (prescaled_ != nullptr && SDL_SetRenderTarget(renderer_, prescaled_) == 0) {
      SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
      SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      source = prescaled_;
    }
  }
  SDL_SetTextureScaleMode(source, layout.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, source, nullptr, &target);
  SDL_RenderPresent(renderer_);
}

Window& TheWindow() {
  static Window window;
  return window;
}

}  // namespace

bool ReadWindowSettings(std::string& error) {
  WindowSettings settings;
  if (!ParseWindowSettings([](const char* name) { return std::getenv(name); }, settings, error)) return false;
  theSettings = settings;
  return true;
}

bool Start(const machine::Settings& settings, std::string& error) {
  if (!theSettings) {
    std::string settingError;
    if (!ReadWindowSettings(settingError)) {
      // A bad setting is the caller's usage error, not a missing window.
      std::fprintf(stderr, "vuro: %s\n", settingError.c_str());
      std::exit(64);
    }
  }
  Window& window = TheWindow();
  if (!window.Open(*theSettings, error)) return false;
  machine::Reset(settings, &window);
  window.StartClock();
  return true;
}

}  // namespace sdl
