// The emulated PC in a window. Two threads: the program's own, which runs
// the game and the emulated PC with its clock on real time, and a window
// thread, which owns everything of SDL: it presents finished screens at
// the host's refresh and turns host input into emulated keyboard and mouse
// events. A present, however long it blocks for vsync or a slow renderer,
// never delays the game's own 70 Hz frames.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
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
constexpr int kTextRows = 25;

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
// How often polling hands a changed screen to the window at most.
constexpr int64_t kPollPublishNs = 1 * kMs;
// ReadKey waits in steps of this, so that a close request from a signal
// is acted on promptly.
constexpr int64_t kKeyWaitStepNs = 100 * kMs;
// A vsync'd present blocks until the host's next refresh; starting the
// next one no earlier than this before that refresh keeps the block short.
constexpr int64_t kPresentLeadNs = 2 * kMs;
constexpr int kFallbackRefreshHz = 60;
// A key or button is held at least this long in the emulated PC, as a
// finger holds it: the game reads port 60h and the mouse buttons once a
// frame, and a press and release delivered together (synthetic input, a
// very light tap) would otherwise never be seen.
constexpr int64_t kMinimumHoldNs = 40 * kMs;
constexpr int kIdleWaitMs = 250;

std::optional<WindowSettings> theSettings;

// ------------------------------------------------------- between threads

// One finished screen, ready to show.
struct Frame {
  machine::Picture picture;
  std::array<uint32_t, 256> palette{};  // ARGB of the DAC
  bool text = false;
  int columns = 0;
  int cursorColumn = -1, cursorRow = -1;
  uint32_t cursorColour = 0;
};

// Host input for the emulated PC, applied by the program's thread.
struct Input {
  enum class Kind { kPress, kLatch, kRelease, kMotion, kButton, kScreenshot };
  Kind kind = Kind::kPress;
  uint8_t scanCode = 0;
  uint8_t charCode = 0;
  int32_t dx = 0, dy = 0;
  int button = 0;
  bool down = false;
};

struct Shared {
  std::mutex mutex;
  std::condition_variable inputArrived;
  std::deque<Input> inputs;
  bool closeSeen = false;      // a window close not yet noticed by a wait
  std::optional<Frame> frame;  // the latest screen not yet shown
  bool quit = false;           // the program is ending
  Uint32 wakeEvent = 0;        // SDL user event that wakes the window thread
};

// Real time 0: when the emulated clock was at 0. Both threads read it.
std::atomic<int64_t> epochNs{0};

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}
int64_t RealNow() { return SteadyNs() - epochNs.load(std::memory_order_relaxed); }
SteadyClock::time_point RealMoment(int64_t ns) {
  return SteadyClock::time_point(std::chrono::nanoseconds(ns + epochNs.load(std::memory_order_relaxed)));
}

// ---------------------------------------------------------- window thread

class Screen {
 public:
  Screen(Shared& shared, const WindowSettings& settings) : shared_(shared), settings_(settings) {}
  // Opens the window; reports "" or the error through `opened`, then runs
  // until the program ends.
  void Run(std::promise<std::string> opened);

 private:
  bool Open(std::string& error);
  void Close();
  void HandleEvent(const SDL_Event& event);
  void HandleKey(const SDL_KeyboardEvent& key);
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void Send(const Input& input);
  void ReleaseEverything();
  void ReleaseButtons();  // the mouse buttons the game saw down
  void UpdateCapture();
  void ToggleFullscreen();
  void ReadRefreshRate();
  bool CursorOn(int64_t now) const { return (now / kCursorPhaseNs) % 2 == 0; }
  void Present(int64_t now);

  Shared& shared_;
  WindowSettings settings_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frameTexture_ = nullptr;  // the emulated screen, one texel a pixel
  int frameWidth_ = 0, frameHeight_ = 0;
  SDL_Texture* prescaled_ = nullptr;  // sharp scaling's whole-multiple step
  int prescaledWidth_ = 0, prescaledHeight_ = 0;
  bool targetsWork_ = true;
  int64_t refreshNs_ = 1000000000 / kFallbackRefreshHz;

  Frame shown_;  // what the window shows, drawn again on expose and blink
  bool haveFrame_ = false;
  bool mustPresent_ = false;
  bool shownCursorOn_ = false;
  int64_t nextPresentNs_ = 0;

  bool focused_ = false;
  bool userReleasedPointer_ = false;  // Ctrl+F10 until the next click
  bool captured_ = false;
  bool swallowClick_[2] = {false, false};  // the click that captured again
  bool buttonDown_[2] = {false, false};
  double mickeyRestX_ = 0, mickeyRestY_ = 0;
  // Host keys that reached the emulated keyboard, and shortcuts that did not.
  std::array<bool, SDL_NUM_SCANCODES> down_{};
  std::array<bool, SDL_NUM_SCANCODES> swallowed_{};
};

bool Screen::Open(std::string& error) {
  // The program's own SIGINT/SIGTERM handling must see them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return false;
  }
  shared_.wakeEvent = SDL_RegisterEvents(1);
  // A 4:3 window of whole multiples of 320x240 that fits the desktop.
  int scale = 3;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0)
    scale = std::clamp(usable.h * 9 / 10 / 240, 1, 4);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                             flags);
  if (window_ == nullptr) {
    error = SDL_GetError();
    SDL_Quit();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  const Uint32 vsync = settings_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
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
  // Black until the program shows its first screen.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

void Screen::Close() {
  SDL_SetRelativeMouseMode(SDL_FALSE);
  if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
  if (frameTexture_ != nullptr) SDL_DestroyTexture(frameTexture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_Quit();
}

void Screen::Run(std::promise<std::string> opened) {
  // Signals are the program thread's business.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::string error;
  if (!Open(error)) {
    opened.set_value(error.empty() ? "unknown SDL error" : error);
    return;
  }
  opened.set_value("");
  for (;;) {
    const int64_t now = RealNow();
    // Sleep until an event, the next cursor blink or the next allowed present.
    int64_t wakeNs = now + kIdleWaitMs * kMs;
    if (haveFrame_ && shown_.text) wakeNs = std::min(wakeNs, (now / kCursorPhaseNs + 1) * kCursorPhaseNs);
    bool pending;
    {
      std::lock_guard lock(shared_.mutex);
      if (shared_.quit) break;
      pending = shared_.frame.has_value();
    }
    if ((pending || mustPresent_) && nextPresentNs_ > now) wakeNs = std::min(wakeNs, nextPresentNs_);
    const bool presentNow = (pending || mustPresent_) && nextPresentNs_ <= now;
    SDL_Event event;
    if (!presentNow) {
      const int timeoutMs = static_cast<int>(std::max<int64_t>(1, (wakeNs - now + kMs - 1) / kMs));
      if (SDL_WaitEventTimeout(&event, timeoutMs) == 1) HandleEvent(event);
    }
    while (SDL_PollEvent(&event) == 1) HandleEvent(event);
    UpdateCapture();

    const int64_t later = RealNow();
    {
      std::lock_guard lock(shared_.mutex);
      if (shared_.quit) break;
      if (shared_.frame && later >= nextPresentNs_) {
        shown_ = std::move(*shared_.frame);
        shared_.frame.reset();
        haveFrame_ = true;
        mustPresent_ = true;
      }
    }
    if (haveFrame_ && shown_.text && CursorOn(later) != shownCursorOn_) mustPresent_ = true;
    if (mustPresent_ && haveFrame_ && later >= nextPresentNs_) {
      Present(later);
      const int64_t done = RealNow();
      // With vsync the present returned at a host refresh: the next one is
      // a refresh away. Without, faster than the emulated VGA shows nothing new.
      nextPresentNs_ = settings_.vsync ? done + refreshNs_ - kPresentLeadNs : done + kVgaFrameNs / 2;
    }
  }
  Close();
}

void Screen::ReadRefreshRate() {
  SDL_DisplayMode mode;
  int hz = kFallbackRefreshHz;
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
  refreshNs_ = 1000000000 / hz;
}

void Screen::Send(const Input& input) {
  {
    std::lock_guard lock(shared_.mutex);
    shared_.inputs.push_back(input);
  }
  shared_.inputArrived.notify_one();
}

void Screen::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      // The program ends in its own order; a second close while that runs
      // ends it at once.
      machine::RequestClose();
      {
        std::lock_guard lock(shared_.mutex);
        shared_.closeSeen = true;
      }
      shared_.inputArrived.notify_one();
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(event.key);
      break;
    case SDL_MOUSEMOTION: {
      if (!captured_) break;
      mickeyRestX_ += event.motion.xrel * settings_.mouseSensitivity;
      mickeyRestY_ += event.motion.yrel * settings_.mouseSensitivity;
      const double wholeX = std::trunc(mickeyRestX_);
      const double wholeY = std::trunc(mickeyRestY_);
      mickeyRestX_ -= wholeX;
      mickeyRestY_ -= wholeY;
      if (wholeX == 0 && wholeY == 0) break;
      Input input;
      input.kind = Input::Kind::kMotion;
      input.dx = static_cast<int32_t>(wholeX);
      input.dy = static_cast<int32_t>(wholeY);
      Send(input);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int button = event.button.button == SDL_BUTTON_LEFT    ? 0
                         : event.button.button == SDL_BUTTON_RIGHT ? 1
                                                                   : -1;
      if (button < 0 || !focused_) break;
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      if (down && !captured_ && userReleasedPointer_ && haveFrame_ && !shown_.text) {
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
      if (!captured_ || buttonDown_[button] == down) break;
      buttonDown_[button] = down;
      Input input;
      input.kind = Input::Kind::kButton;
      input.button = button;
      input.down = down;
      Send(input);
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

void Screen::HandleWindowEvent(const SDL_WindowEvent& event) {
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
}

// What the game saw pressed is released when the window loses the keyboard
// and mouse: no key stays down in the emulated PC.
void Screen::ReleaseEverything() {
  for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
    swallowed_[code] = false;
    if (!down_[code]) continue;
    down_[code] = false;
    if (auto key = PcKeyFor(static_cast<SDL_Scancode>(code))) {
      Input input;
      input.kind = Input::Kind::kRelease;
      input.scanCode = key->scanCode;
      Send(input);
    }
  }
  for (bool& swallow : swallowClick_) swallow = false;
  ReleaseButtons();
}

void Screen::ReleaseButtons() {
  for (int button = 0; button < 2; ++button) {
    if (!buttonDown_[button]) continue;
    buttonDown_[button] = false;
    Input input;
    input.kind = Input::Kind::kButton;
    input.button = button;
    Send(input);
  }
}

// The pointer is captured in the graphics mode while the window has the
// focus, unless the player let it go with Ctrl+F10.
void Screen::UpdateCapture() {
  const bool want = focused_ && !userReleasedPointer_ && haveFrame_ && !shown_.text;
  if (want == captured_) return;
  if (SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE) != 0 && want) return;
  captured_ = want;
  mickeyRestX_ = mickeyRestY_ = 0;
  if (!captured_) ReleaseButtons();
}

void Screen::HandleKey(const SDL_KeyboardEvent& key) {
  const SDL_Scancode code = key.keysym.scancode;
  if (code < 0 || code >= SDL_NUM_SCANCODES) return;
  const Uint16 mod = key.keysym.mod;
  if (key.type == SDL_KEYUP) {
    if (swallowed_[code]) {
      swallowed_[code] = false;
      return;
    }
    if (!down_[code]) return;
    down_[code] = false;
    if (auto pc = PcKeyFor(code)) {
      Input input;
      input.kind = Input::Kind::kRelease;
      input.scanCode = pc->scanCode;
      Send(input);
    }
    return;
  }
  if (!focused_ || swallowed_[code]) return;  // swallowed: a shortcut's key repeat

  // The window's own keys never reach the game.
  const bool alt = (mod & KMOD_ALT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  if ((code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) && alt) {
    swallowed_[code] = true;
    ToggleFullscreen();
    return;
  }
  if (code == SDL_SCANCODE_PRINTSCREEN || (code == SDL_SCANCODE_F5 && ctrl)) {
    swallowed_[code] = true;
    Input input;
    input.kind = Input::Kind::kScreenshot;
    Send(input);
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
  // the locks) and combinations the BIOS ignores reach port 60h alone.
  Input input;
  input.kind = character ? Input::Kind::kPress : Input::Kind::kLatch;
  input.scanCode = pc->scanCode;
  input.charCode = character.value_or(0);
  Send(input);
}

void Screen::ToggleFullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  mustPresent_ = true;
}

void Screen::Present(int64_t now) {
  mustPresent_ = false;
  const machine::Picture& picture = shown_.picture;
  if (picture.width <= 0 || picture.height <= 0) return;
  if (frameTexture_ == nullptr || picture.width != frameWidth_ || picture.height != frameHeight_) {
    if (frameTexture_ != nullptr) SDL_DestroyTexture(frameTexture_);
    frameTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      picture.width, picture.height);
    if (frameTexture_ == nullptr) return;
    frameWidth_ = picture.width;
    frameHeight_ = picture.height;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(frameTexture_, nullptr, &pixels, &pitch) != 0) return;
  auto row = [&](int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch);
  };
  for (int y = 0; y < picture.height; ++y) {
    uint32_t* out = row(y);
    const uint8_t* in = picture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(picture.width);
    for (int x = 0; x < picture.width; ++x) out[x] = shown_.palette[in[x]];
  }
  shownCursorOn_ = CursorOn(now);
  // The text cursor, in the colour of the character under it.
  if (shown_.text && shownCursorOn_ && shown_.cursorRow >= 0 && shown_.cursorRow < kTextRows &&
      shown_.cursorColumn >= 0 && shown_.cursorColumn < shown_.columns) {
    const int cellWidth = picture.width / shown_.columns;
    for (int line = kCursorFirstLine; line <= kCursorLastLine; ++line) {
      uint32_t* out = row(shown_.cursorRow * kCellHeight + line) + shown_.cursorColumn * cellWidth;
      std::fill(out, out + cellWidth, shown_.cursorColour);
    }
  }
  SDL_UnlockTexture(frameTexture_);

  int outputWidth = 0, outputHeight = 0;
  if (SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight) != 0) return;
  const Layout layout = ComputeLayout(settings_.scale, picture.width, picture.height, outputWidth, outputHeight);
  const SDL_Rect target{layout.target.x, layout.target.y, layout.target.w, layout.target.h};
  SDL_Texture* source = frameTexture_;
  if (layout.prescaleWidth > 0 && targetsWork_) {
    if (prescaled_ == nullptr || prescaledWidth_ != layout.prescaleWidth ||
        prescaledHeight_ != layout.prescaleHeight) {
      if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
      prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                     layout.prescaleWidth, layout.prescaleHeight);
      prescaledWidth_ = layout.prescaleWidth;
      prescaledHeight_ = layout.prescaleHeight;
    }
    if (prescaled_ != nullptr && SDL_SetRenderTarget(renderer_, prescaled_) == 0) {
      SDL_SetTextureScaleMode(frameTexture_, SDL_ScaleModeNearest);
      SDL_RenderCopy(renderer_, frameTexture_, nullptr, nullptr);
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

// ------------------------------------------------------ program's thread

class Window final : public machine::Backend {
 public:
  ~Window() override { Shutdown(); }
  bool Open(const WindowSettings& settings, std::string& error);

  void AdvanceTo(int64_t ns, machine::WaitKind kind) override;
  void Poll() override;
  void WaitForKey() override;
  void Shutdown() override;

 private:
  // The emulated screen as last handed to the window.
  struct Published {
    uint8_t mode = 0xFF;
    int columns = 0;
    std::vector<uint8_t> memory;
    std::array<uint8_t, 768> dac{};
    int cursorColumn = -1, cursorRow = -1;
  };

  void PublishIfChanged();
  bool ScreenDiffers() const;
  // Waits until real time `until` or until input or a close comes; applies
  // the input. True when the window was closed.
  bool WaitForInput(int64_t until);
  void ApplyInputs();
  // The moment the first held-back input may be applied (0: at once).
  int64_t HeldBackUntil() const;

  Shared shared_;
  // Inputs taken from the window thread but not applied yet, in order: a
  // release waits here until its press has been held long enough.
  std::deque<Input> heldBack_;
  std::array<int64_t, 256> keyPressedAt_{};
  std::array<int64_t, 2> buttonPressedAt_{};
  std::unique_ptr<Screen> screen_;
  std::thread thread_;
  Published published_;
  int pollsSinceWait_ = 0;
  int displayWritesInARow_ = 0;
  int64_t lastPollPublishNs_ = 0;
};

bool Window::Open(const WindowSettings& settings, std::string& error) {
  screen_ = std::make_unique<Screen>(shared_, settings);
  std::promise<std::string> opened;
  std::future<std::string> result = opened.get_future();
  thread_ = std::thread([this, promise = std::move(opened)]() mutable { screen_->Run(std::move(promise)); });
  error = result.get();
  if (error.empty()) return true;
  thread_.join();
  screen_.reset();
  return false;
}

void Window::Shutdown() {
  if (!thread_.joinable()) return;
  // Xlib ends the process from the window thread when the window is
  // destroyed under it (xkill). The game is still running on the other
  // thread, so nothing may be torn down: the process ends here, with
  // Xlib's status.
  if (std::this_thread::get_id() == thread_.get_id()) {
    std::fputs("vuro: the window was lost; the game ends without saving\n", stderr);
    std::_Exit(1);
  }
  {
    std::lock_guard lock(shared_.mutex);
    shared_.quit = true;
  }
  SDL_Event wake{};
  wake.type = shared_.wakeEvent;
  SDL_PushEvent(&wake);
  thread_.join();
}

void Window::AdvanceTo(int64_t ns, machine::WaitKind kind) {
  pollsSinceWait_ = 0;
  // One page copy onto the display is usually the first step of drawing a
  // screen (the menu copies its backdrop, then writes its text): showing
  // it would flash a half-drawn screen for a whole host refresh. Copies in
  // a row with no other wait between them are an animation, and shown.
  if (kind == machine::WaitKind::kDisplayWrite) {
    if (++displayWritesInARow_ >= 2) PublishIfChanged();
  } else {
    displayWritesInARow_ = 0;
    PublishIfChanged();
  }
  ApplyInputs();
  // A closed window is acted on at once, not after a long Delay.
  while (RealNow() < ns)
    if (WaitForInput(ns)) break;
  machine::SetNow(ns);
}

void Window::Poll() {
  ApplyInputs();
  const int64_t now = RealNow();
  if (now - lastPollPublishNs_ >= kPollPublishNs) {
    lastPollPublishNs_ = now;
    PublishIfChanged();
  }
  // A loop that only polls (waiting for Esc, for the next tick) sleeps
  // between its polls instead of spinning; input still wakes it at once.
  if (++pollsSinceWait_ > kTightLoopPolls) WaitForInput(RealNow() + kTightLoopWaitNs);
  machine::SetNow(RealNow());
}

void Window::WaitForKey() {
  pollsSinceWait_ = 0;
  displayWritesInARow_ = 0;
  PublishIfChanged();
  ApplyInputs();
  const int64_t giveBack = RealNow() + kKeyWaitStepNs;
  while (machine::KeysBuffered() == 0 && RealNow() < giveBack) {
    if (WaitForInput(giveBack)) break;  // back to ReadKey, which acts on it
  }
  machine::SetNow(RealNow());
}

bool Window::WaitForInput(int64_t until) {
  if (!heldBack_.empty()) until = std::min(until, HeldBackUntil());
  bool close;
  {
    std::unique_lock lock(shared_.mutex);
    shared_.inputArrived.wait_until(lock, RealMoment(until),
                                    [&] { return !shared_.inputs.empty() || shared_.closeSeen; });
    close = shared_.closeSeen;
    shared_.closeSeen = false;
  }
  ApplyInputs();
  return close;
}

int64_t Window::HeldBackUntil() const {
  if (heldBack_.empty()) return 0;
  const Input& first = heldBack_.front();
  if (first.kind == Input::Kind::kRelease) return keyPressedAt_[first.scanCode] + kMinimumHoldNs;
  if (first.kind == Input::Kind::kButton && !first.down) return buttonPressedAt_[first.button] + kMinimumHoldNs;
  return 0;
}

void Window::ApplyInputs() {
  {
    std::lock_guard lock(shared_.mutex);
    for (Input& input : shared_.inputs) heldBack_.push_back(input);
    shared_.inputs.clear();
  }
  while (!heldBack_.empty()) {
    const int64_t now = RealNow();
    const int64_t allowed = HeldBackUntil();
    if (allowed > now) return;  // the rest waits behind it, in order
    const Input input = heldBack_.front();
    heldBack_.pop_front();
    switch (input.kind) {
      case Input::Kind::kPress:
        keyPressedAt_[input.scanCode] = now;
        machine::KeyPress(input.scanCode, input.charCode);
        break;
      case Input::Kind::kLatch:
        keyPressedAt_[input.scanCode] = now;
        machine::KeyLatch(input.scanCode);
        break;
      case Input::Kind::kRelease:
        machine::KeyRelease(input.scanCode);
        break;
      case Input::Kind::kMotion:
        machine::MouseMotion(input.dx, input.dy);
        break;
      case Input::Kind::kButton:
        if (input.down) buttonPressedAt_[input.button] = now;
        machine::MouseButton(input.button, input.down);
        break;
      case Input::Kind::kScreenshot: {
        std::string error;
        const std::string name = SaveScreenshot(error);
        if (name.empty())
          std::fprintf(stderr, "vuro: screenshot not saved: %s\n", error.c_str());
        else
          std::fprintf(stderr, "vuro: screenshot saved as %s\n", name.c_str());
        break;
      }
    }
  }
}

bool Window::ScreenDiffers() const {
  const uint8_t mode = machine::Mode();
  if (mode != published_.mode) return true;
  if (std::memcmp(machine::Dac(), published_.dac.data(), published_.dac.size()) != 0) return true;
  if (mode == kGraphicsModeNumber) return std::memcmp(machine::Display(), published_.memory.data(), 64000) != 0;
  const int columns = machine::TextColumns();
  if (columns != published_.columns) return true;
  if (std::memcmp(machine::Text(), published_.memory.data(), static_cast<size_t>(kTextRows * columns * 2)) != 0)
    return true;
  return machine::CursorColumn() != published_.cursorColumn || machine::CursorRow() != published_.cursorRow;
}

void Window::PublishIfChanged() {
  if (!ScreenDiffers()) return;
  published_.mode = machine::Mode();
  std::memcpy(published_.dac.data(), machine::Dac(), published_.dac.size());
  const bool text = published_.mode != kGraphicsModeNumber;
  if (text) {
    published_.columns = machine::TextColumns();
    published_.memory.assign(machine::Text(), machine::Text() + kTextRows * published_.columns * 2);
  } else {
    published_.columns = 0;
    published_.memory.assign(machine::Display(), machine::Display() + 64000);
  }
  published_.cursorColumn = machine::CursorColumn();
  published_.cursorRow = machine::CursorRow();

  Frame frame;
  frame.picture = machine::RenderScreen();
  DacToArgb(machine::Dac(), frame.palette.data());
  frame.text = text;
  frame.columns = published_.columns;
  frame.cursorColumn = published_.cursorColumn;
  frame.cursorRow = published_.cursorRow;
  if (text && frame.cursorRow >= 0 && frame.cursorRow < kTextRows && frame.cursorColumn >= 0 &&
      frame.cursorColumn < frame.columns) {
    const uint8_t attribute = machine::Text()[2 * (frame.cursorRow * frame.columns + frame.cursorColumn) + 1];
    frame.cursorColour = frame.palette[machine::TextColourDacIndex(attribute & 0x0F)];
  }
  bool wasEmpty;
  {
    std::lock_guard lock(shared_.mutex);
    wasEmpty = !shared_.frame.has_value();
    shared_.frame = std::move(frame);  // a frame not yet shown is dropped
  }
  if (wasEmpty) {
    SDL_Event wake{};
    wake.type = shared_.wakeEvent;
    SDL_PushEvent(&wake);
  }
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
  epochNs.store(SteadyNs(), std::memory_order_relaxed);
  // The program's start has checked them already (a bad one is exit 64).
  if (!theSettings && !ReadWindowSettings(error)) return false;
  Window& window = TheWindow();
  if (!window.Open(*theSettings, error)) return false;
  machine::Reset(settings, &window);
  epochNs.store(SteadyNs(), std::memory_order_relaxed);
  return true;
}

}  // namespace sdl
