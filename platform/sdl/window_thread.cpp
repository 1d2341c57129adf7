// The window thread: owns everything of SDL. It presents finished screens
// at the host's refresh and turns host input into emulated keyboard and
// mouse events. A present, however long it blocks for vsync or a slow
// renderer, never delays the game's own 70 Hz frames, which run on the
// program's thread.
#include "platform/sdl/window_thread.h"

#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/cp437.h"
#include "platform/machine/text_font.h"
#include "platform/platform.h"
#include "platform/sdl/key_table.h"
#include "platform/sdl/pad_stick.h"
#include "platform/sdl/real_time.h"
#include "platform/sdl/scaling.h"
#include "platform/sdl/window_title.h"

namespace sdl {

namespace {

using machine::kCursorPhaseNs;
using machine::kVgaFrameNs;
constexpr int kGraphicsWidth = kScreenWidth, kGraphicsHeight = kScreenHeight;

// A vsync'd present blocks until the host's next refresh; starting the
// next one no earlier than this before that refresh keeps the block short.
constexpr int64_t kPresentLeadNs = 2 * kNsPerMs;
constexpr int kFallbackRefreshHz = 60;
constexpr int kIdleWaitMs = 250;
// The stick is read this often while it is pushed.
constexpr int64_t kStickStepNs = 8 * kNsPerMs;
// The right trigger fires past this, and lets go below the lower mark.
constexpr int kTriggerDown = 16000, kTriggerUp = 8000;
// Window managers may shrink a window below its size hints (X11 leaves
// them to the manager): the picture would be unreadable.
constexpr int kMinimumWidth = 320, kMinimumHeight = 240;

class WindowThread {
 public:
  WindowThread(Mailbox& mailbox, const WindowSettings& settings) : mailbox_(mailbox), settings_(settings) {}
  // Opens the window; reports "" or the error through `opened`, then runs
  // until the program ends.
  void Run(std::promise<std::string> opened);

 private:
  bool Open(std::string& error);
  void Close();
  void HandleEvent(const SDL_Event& event);
  void HandleKey(const SDL_KeyboardEvent& key);
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void HandleText(const SDL_TextInputEvent& text);
  // A printable key waits for the character the host's layout makes of it.
  void SendPendingKey();
  void HandlePointer(int x, int y);
  void HandleController(const SDL_Event& event);
  void PadKey(SDL_Scancode code, bool down);
  void PadFire(bool down);
  void MoveByStick(int64_t now);
  void SetPaused(bool byKey, bool hidden);
  void UpdateTitle(int64_t now);
  void Send(const InputEvent& input);
  void ReleaseEverything();
  void ReleaseButtons();  // the mouse buttons the game saw down
  void UpdateCapture();
  void ToggleFullscreen();
  void ReadRefreshRate();
  bool Graphics() const { return haveFrame_ && !shown_.text; }
  bool Aiming(int64_t now) const;
  int64_t NextWake(int64_t now) const;
  void Present(int64_t now);
  void DrawPauseOverlay(const SDL_Rect& picture);

  Mailbox& mailbox_;
  WindowSettings settings_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  // The emulated screen, enlarged by whole factors for sharp scaling.
  SDL_Texture* frameTexture_ = nullptr;
  int frameWidth_ = 0, frameHeight_ = 0;
  machine::Picture withCursor_;    // the shown text screen with its cursor
  std::vector<uint32_t> colours_;  // the screen's colours, one a pixel
  int64_t refreshNs_ = 1000000000 / kFallbackRefreshHz;
  bool presentNeverWaits_ = false;  // the display's own framebuffer has no vsync

  Frame shown_;  // what the window shows, drawn again on expose and blink
  bool haveFrame_ = false;
  bool mustPresent_ = false;
  bool shownCursorOn_ = false;
  int64_t nextPresentNs_ = 0;

  bool focused_ = false;
  bool hidden_ = false;   // minimized or unmapped: nothing is presented
  bool pausedByKey_ = false;
  const char* pauseKey_ = "Pause";  // the key that paused, named to go on
  bool closing_ = false;  // a close was asked for: no more pausing
  bool userReleasedPointer_ = false;  // Ctrl+F10 until the next click
  bool captured_ = false;
  std::pair<int, int> grownFrom_;  // a size below the minimum, made larger
  bool cursorHidden_ = false;  // pointer mode: the host cursor over the picture
  std::string title_;
  std::optional<InputEvent> pendingKey_;  // a printable key's press, before its text
  bool keyTookItsText_ = false;           // the key just pressed needs no text
  int64_t lastMouseReadNs_ = -1;
  int64_t noticeUntilNs_ = 0;
  std::string notice_;
  bool replayEnded_ = false;
  bool watching_ = false;  // a replay plays: host input is not the game's

  struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
  };
  std::vector<Pad> pads_;
  int32_t stickX_ = 0, stickY_ = 0;
  int64_t lastStickNs_ = 0;
  bool padFire_ = false, padTrigger_ = false, padA_ = false;
  std::array<bool, SDL_NUM_SCANCODES> padKeyDown_{};
  bool swallowClick_[2] = {false, false};  // the click that captured again
  bool buttonDown_[2] = {false, false};
  double mickeyRestX_ = 0, mickeyRestY_ = 0;
  // Host keys that reached the emulated keyboard, and shortcuts that did not.
  std::array<bool, SDL_NUM_SCANCODES> down_{};
  std::array<bool, SDL_NUM_SCANCODES> swallowed_{};
};

// The drivers SDL falls back to when no display answers show nothing: the
// game would wait unseen for a key. They run only when asked for by name.
bool IsInvisibleDriver(const char* name) {
  return SDL_strcmp(name, "offscreen") == 0 || SDL_strcmp(name, "dummy") == 0 ||
         SDL_strcmp(name, "evdev") == 0;
}

// Wayland without a socket to find only complains on standard error.
bool WaylandCannotConnect() {
  const char* display = SDL_getenv("WAYLAND_DISPLAY");
  if (display != nullptr && display[0] == '/') return false;
  const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
  return runtime == nullptr || runtime[0] == '\0';
}

bool InitVideo(std::string& error) {
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (asked != nullptr && asked[0] != '\0') return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  std::string tried;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (name == nullptr || IsInvisibleDriver(name)) continue;
    if (SDL_strcmp(name, "wayland") == 0 && WaylandCannotConnect()) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    tried += std::string(tried.empty() ? "" : "; ") + name + ": " + SDL_GetError();
  }
  error = tried.empty() ? "no video driver" : tried;
  return false;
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

bool WindowThread::Open(std::string& error) {
  // The program's own SIGINT/SIGTERM handling must see them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_Init(SDL_INIT_EVENTS) != 0 || !InitVideo(error)) {
    if (error.empty()) error = SDL_GetError();
    SDL_Quit();
    return false;
  }
  // Without a gamepad subsystem the keyboard and mouse still play.
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  mailbox_.wakeEvent = SDL_RegisterEvents(1);
  // A 4:3 window of whole multiples of 320x240 that fits the desktop.
  int scale = 3;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0)
    scale = std::clamp(usable.h * 9 / 10 / 240, 1, 4);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  title_ = kWindowTitle;
  window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                             flags);
  if (window_ == nullptr) {
    error = SDL_GetError();
    SDL_Quit();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kMinimumWidth, kMinimumHeight);
  const Uint32 vsync = settings_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | vsync);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, vsync);
  if (renderer_ != nullptr && RasterisesInSoftware(renderer_)) {
    // OpenGL without a GPU draws on the CPU at a much higher cost than
    // SDL's own software renderer for the same picture.
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    // SDL would hand the software renderer's picture to that same OpenGL
    // for the window's framebuffer; the display's own one (X11's shared
    // memory images) costs a fraction.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    error = SDL_GetError();
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_Quit();
    return false;
  }
  ReadRefreshRate();
  SDL_RendererInfo info;
  const char* framebuffer = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  presentNeverWaits_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0 &&
                       framebuffer != nullptr && (SDL_strcmp(framebuffer, "0") == 0 ||
                                                  SDL_strcasecmp(framebuffer, "false") == 0);
  // The characters of the host's layout for typed text; the keys' positions
  // still come from the scan codes.
  SDL_StartTextInput();
  focused_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
  // Black until the program shows its first screen.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

void WindowThread::Close() {
  SDL_SetRelativeMouseMode(SDL_FALSE);
  for (const Pad& pad : pads_) SDL_GameControllerClose(pad.controller);
  if (frameTexture_ != nullptr) SDL_DestroyTexture(frameTexture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_Quit();
}

void WindowThread::Run(std::promise<std::string> opened) {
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
    const int64_t now = HostNow();
    // Sleep until an event, the next cursor blink, the next allowed present
    // or whatever else is due.
    int64_t wakeNs = NextWake(now);
    bool pending;
    {
      std::lock_guard lock(mailbox_.mutex);
      if (mailbox_.quit) break;
      pending = mailbox_.frame.has_value();
      lastMouseReadNs_ = mailbox_.lastMouseReadNs;
      replayEnded_ = mailbox_.replayEnded;
      watching_ = mailbox_.watching;
      if (mailbox_.noticeUntilNs != 0) {
        notice_ = std::move(mailbox_.notice);
        noticeUntilNs_ = mailbox_.noticeUntilNs;
        mailbox_.noticeUntilNs = 0;
      }
    }
    const bool wantPresent = (pending || mustPresent_) && !hidden_;
    if (wantPresent && nextPresentNs_ > now) wakeNs = std::min(wakeNs, nextPresentNs_);
    const bool presentNow = wantPresent && nextPresentNs_ <= now;
    SDL_Event event;
    if (!presentNow) {
      const int timeoutMs = static_cast<int>(std::max<int64_t>(1, (wakeNs - now + kNsPerMs - 1) / kNsPerMs));
      if (SDL_WaitEventTimeout(&event, timeoutMs) == 1) HandleEvent(event);
    }
    while (SDL_PollEvent(&event) == 1) HandleEvent(event);
    SendPendingKey();

    const int64_t later = HostNow();
    MoveByStick(later);
    UpdateCapture();
    UpdateTitle(later);
    {
      std::lock_guard lock(mailbox_.mutex);
      if (mailbox_.quit) break;
      if (mailbox_.frame && later >= nextPresentNs_) {
        shown_ = std::move(*mailbox_.frame);
        mailbox_.frame.reset();
        haveFrame_ = true;
        mustPresent_ = true;
      }
    }
    if (haveFrame_ && shown_.text && machine::CursorPhaseOn(later) != shownCursorOn_) mustPresent_ = true;
    // Hidden, the window shows nothing: the frame waits for its return.
    if (mustPresent_ && haveFrame_ && !hidden_ && later >= nextPresentNs_) {
      Present(later);
      const int64_t done = HostNow();
      // With vsync the present returned at a host refresh: the next one is
      // a refresh away. A present that cannot wait for one keeps to a steady
      // beat of the refresh instead. Without vsync, faster than the emulated
      // VGA shows nothing new.
      if (settings_.vsync && presentNeverWaits_) {
        nextPresentNs_ = (nextPresentNs_ > later - refreshNs_ ? nextPresentNs_ : later) + refreshNs_;
      } else {
        nextPresentNs_ = settings_.vsync ? done + refreshNs_ - kPresentLeadNs : done + kVgaFrameNs / 2;
      }
    }
  }
  Close();
}

int64_t WindowThread::NextWake(int64_t now) const {
  int64_t wakeNs = now + kIdleWaitMs * kNsPerMs;
  if (haveFrame_ && shown_.text && !hidden_) wakeNs = std::min(wakeNs, (now / kCursorPhaseNs + 1) * kCursorPhaseNs);
  if (captured_ && lastMouseReadNs_ >= 0) wakeNs = std::min(wakeNs, lastMouseReadNs_ + kAimingGoneNs);
  if (noticeUntilNs_ > now) wakeNs = std::min(wakeNs, noticeUntilNs_);
  if (StickSpeed(stickX_, stickY_, 1.0) != StickVelocity{}) wakeNs = std::min(wakeNs, now + kStickStepNs);
  return std::max(wakeNs, now);
}

bool WindowThread::Aiming(int64_t now) const {
  return Graphics() && lastMouseReadNs_ >= 0 && now - lastMouseReadNs_ < kAimingGoneNs;
}

void WindowThread::UpdateTitle(int64_t now) {
  if (noticeUntilNs_ != 0 && now >= noticeUntilNs_) {
    notice_.clear();
    noticeUntilNs_ = 0;
  }
  TitleState state;
  state.paused = pausedByKey_;
  state.pauseKey = pauseKey_;
  state.captured = captured_;
  state.notice = notice_;
  state.replayEnded = replayEnded_;
  std::string title = WindowTitle(state);
  if (title == title_) return;
  title_ = std::move(title);
  SDL_SetWindowTitle(window_, title_.c_str());
}

// The Pause key, or a window out of sight (unless VURO_PAUSE_HIDDEN=0),
// stops the emulated machine; the program's thread waits in its next wait.
void WindowThread::SetPaused(bool byKey, bool hidden) {
  if (byKey != pausedByKey_ || hidden != hidden_) mustPresent_ = true;
  pausedByKey_ = byKey && !closing_;
  hidden_ = hidden;
  const bool paused = !closing_ && (pausedByKey_ || (hidden_ && settings_.pauseHidden));
  {
    std::lock_guard lock(mailbox_.mutex);
    if (mailbox_.paused == paused) return;
    mailbox_.paused = paused;
  }
  if (paused) ReleaseEverything();
  mailbox_.inputArrived.notify_one();
}

void WindowThread::ReadRefreshRate() {
  SDL_DisplayMode mode;
  int hz = kFallbackRefreshHz;
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
  refreshNs_ = 1000000000 / hz;
}

void WindowThread::Send(const InputEvent& input) {
  {
    std::lock_guard lock(mailbox_.mutex);
    mailbox_.inputs.push_back(input);
  }
  mailbox_.inputArrived.notify_one();
}

void WindowThread::HandleEvent(const SDL_Event& event) {
  if (event.type != SDL_TEXTINPUT) {
    SendPendingKey();
    keyTookItsText_ = false;
  }
  switch (event.type) {
    case SDL_QUIT:
      // The program ends in its own order; a second close while that runs
      // ends it at once. A paused game goes on to end. The program's thread
      // makes it a close request at a whole emulated millisecond, so that a
      // replay closes at the same moment.
      closing_ = true;
      SetPaused(false, hidden_);
      {
        std::lock_guard lock(mailbox_.mutex);
        mailbox_.closeSeen = true;
      }
      mailbox_.inputArrived.notify_one();
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(event.key);
      break;
    case SDL_TEXTINPUT:
      HandleText(event.text);
      break;
    case SDL_MOUSEMOTION: {
      if (settings_.mouse == MouseMode::kPointer) {
        HandlePointer(event.motion.x, event.motion.y);
        break;
      }
      if (!captured_) break;
      mickeyRestX_ += event.motion.xrel * settings_.mouseSensitivity;
      mickeyRestY_ += event.motion.yrel * settings_.mouseSensitivity;
      const double wholeX = std::trunc(mickeyRestX_);
      const double wholeY = std::trunc(mickeyRestY_);
      mickeyRestX_ -= wholeX;
      mickeyRestY_ -= wholeY;
      if (wholeX == 0 && wholeY == 0) break;
      Send(InputEvent::Motion(static_cast<int32_t>(wholeX), static_cast<int32_t>(wholeY)));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int button = event.button.button == SDL_BUTTON_LEFT    ? 0
                         : event.button.button == SDL_BUTTON_RIGHT ? 1
                                                                   : -1;
      if (button < 0 || !focused_ || (pausedByKey_ || hidden_)) break;
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      if (settings_.mouse == MouseMode::kPointer) {
        // No capture: a click over the picture is the game's while it aims.
        if (down && (!Aiming(HostNow()) || !cursorHidden_)) break;
        if (buttonDown_[button] == down) break;
        buttonDown_[button] = down;
        Send(InputEvent::Button(button, down));
        break;
      }
      if (down && !captured_ && userReleasedPointer_ && Aiming(HostNow())) {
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
      Send(InputEvent::Button(button, down));
      break;
    }
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
      HandleController(event);
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      mustPresent_ = true;
      break;
    default:
      break;
  }
}

void WindowThread::HandleWindowEvent(const SDL_WindowEvent& event) {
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
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
      SetPaused(pausedByKey_, true);
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
      SetPaused(pausedByKey_, false);
      mustPresent_ = true;
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      const bool small = event.data1 < kMinimumWidth || event.data2 < kMinimumHeight;
      // Once for each size: a manager that insists (a tiling one) keeps it.
      const std::pair<int, int> size{event.data1, event.data2};
      if (small && size != grownFrom_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0)
        SDL_SetWindowSize(window_, std::max(event.data1, kMinimumWidth), std::max(event.data2, kMinimumHeight));
      grownFrom_ = small ? size : std::pair<int, int>{};
      mustPresent_ = true;
      break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
      mustPresent_ = true;
      break;
    default:
      break;
  }
}

// What the game saw pressed is released when the window loses the keyboard
// and mouse: no key stays down in the emulated PC.
void WindowThread::ReleaseEverything() {
  pendingKey_.reset();
  for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
    swallowed_[code] = false;
    padKeyDown_[code] = false;
    if (!down_[code]) continue;
    down_[code] = false;
    if (auto key = PcKeyFor(static_cast<SDL_Scancode>(code))) Send(InputEvent::Release(key->scanCode));
  }
  for (bool& swallow : swallowClick_) swallow = false;
  padFire_ = padTrigger_ = padA_ = false;
  ReleaseButtons();
}

void WindowThread::ReleaseButtons() {
  for (int button = 0; button < 2; ++button) {
    if (!buttonDown_[button]) continue;
    buttonDown_[button] = false;
    Send(InputEvent::Button(button, false));
  }
}

// The pointer is captured only while the game aims with the mouse (a level
// runs) and the window has the focus, unless the player let it go with
// Ctrl+F10. Pointer aiming never captures, nor does a watched replay.
void WindowThread::UpdateCapture() {
  // Ctrl+F10 holds for the level it was pressed in; the next one captures.
  if (!Aiming(HostNow())) userReleasedPointer_ = false;
  const bool want = settings_.mouse == MouseMode::kRelative && !watching_ && focused_ && !userReleasedPointer_ &&
                    !pausedByKey_ && !hidden_ && Aiming(HostNow());
  if (want == captured_) return;
  if (SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE) != 0 && want) return;
  captured_ = want;
  mickeyRestX_ = mickeyRestY_ = 0;
  if (!captured_) ReleaseButtons();
}

// Pointer aiming: the crosshair goes where the host pointer is over the
// picture, and the host's own cursor hides there.
void WindowThread::HandlePointer(int x, int y) {
  const bool graphics = Graphics();
  int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
  SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
  if (!graphics || SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight) != 0 || windowWidth <= 0 ||
      windowHeight <= 0) {
    if (cursorHidden_) SDL_ShowCursor(SDL_ENABLE);
    cursorHidden_ = false;
    return;
  }
  // Window points to output pixels: a high-DPI output has more of them.
  const int64_t px = int64_t{x} * outputWidth / windowWidth;
  const int64_t py = int64_t{y} * outputHeight / windowHeight;
  const Rect box = ComputeLayout(settings_.scale, kGraphicsWidth, kGraphicsHeight, outputWidth, outputHeight).target;
  const PointerUnits units = PointerOnPicture(px, py, box, kGraphicsWidth, kGraphicsHeight);
  if (units.over != cursorHidden_) SDL_ShowCursor(units.over ? SDL_DISABLE : SDL_ENABLE);
  cursorHidden_ = units.over;
  if (focused_ && !pausedByKey_) Send(InputEvent::MoveTo(units.x, units.y));
}

void WindowThread::HandleText(const SDL_TextInputEvent& text) {
  const std::optional<uint8_t> typed = machine::cp437::TypedByte(text.text);
  if (!pendingKey_) {
    // Text with no key SDL knows (a layout's own letter key, an input
    // method): typed all the same, while a key would reach the game.
    if (typed && focused_ && !pausedByKey_ && !keyTookItsText_) Send(InputEvent::Typed(*typed));
    keyTookItsText_ = false;
    return;
  }
  InputEvent press = *pendingKey_;
  pendingKey_.reset();
  // A character the code page lacks types nothing; the key still reaches
  // port 60h.
  if (typed) {
    press.charCode = *typed;
    Send(press);
  } else {
    Send(InputEvent::Latch(press.scanCode));
  }
}

void WindowThread::SendPendingKey() {
  if (!pendingKey_) return;
  // No text came with it (a dead key, an input method that keeps it):
  // the US character of the key's position.
  Send(*pendingKey_);
  pendingKey_.reset();
}

void WindowThread::HandleKey(const SDL_KeyboardEvent& key) {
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
    if (auto pc = PcKeyFor(code)) Send(InputEvent::Release(pc->scanCode));
    return;
  }
  // The text the host makes of a key the game gets otherwise (Alt+P, an
  // Alt combination) is not typed a second time.
  keyTookItsText_ = PcKeyFor(code).has_value();
  if (!focused_ || swallowed_[code]) return;  // swallowed: a shortcut's key repeat

  // The window's own keys never reach the game.
  const bool alt = (mod & KMOD_ALT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  if (code == SDL_SCANCODE_PAUSE || (code == SDL_SCANCODE_P && (mod & KMOD_LALT) != 0)) {
    swallowed_[code] = true;
    if (!pausedByKey_) pauseKey_ = code == SDL_SCANCODE_PAUSE ? "Pause" : "Alt+P";
    SetPaused(!pausedByKey_, hidden_);
    return;
  }
  if (pausedByKey_) return;  // paused: only the way on is heard
  if ((code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) && alt) {
    swallowed_[code] = true;
    ToggleFullscreen();
    return;
  }
  // X11's keymap makes Ctrl+Alt+F5 a console switch that never reaches a
  // window (and a desktop switches consoles on it): Ctrl+Shift+F5 works.
  if (code == SDL_SCANCODE_F5 && ctrl && (alt || (mod & KMOD_SHIFT) != 0)) {
    swallowed_[code] = true;
    Send(InputEvent::CaptureToggle());
    return;
  }
  if (code == SDL_SCANCODE_PRINTSCREEN || (code == SDL_SCANCODE_F5 && ctrl)) {
    swallowed_[code] = true;
    Send(InputEvent::Screenshot());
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
  // AltGr types on many layouts: its keys wait for their text too.
  const bool altGr = (mod & KMOD_RALT) != 0 && (mod & KMOD_LALT) == 0;
  if (altGr) held.alt = false;
  const std::optional<uint8_t> character = BiosCharacterFor(*pc, held);
  down_[code] = true;
  if (character && *character >= 0x20 && *character < 0x7F && !ctrl) {
    // The character comes with the text event that follows.
    pendingKey_ = InputEvent::Press(pc->scanCode, *character);
    return;
  }
  // A held key repeats as the PC's typematic repeat: make code and
  // character again. Keys that only change the state (shift, ctrl, alt,
  // the locks) and combinations the BIOS ignores reach port 60h alone.
  Send(character ? InputEvent::Press(pc->scanCode, *character) : InputEvent::Latch(pc->scanCode));
}

void WindowThread::HandleController(const SDL_Event& event) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED: {
      SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which);
      if (controller == nullptr) return;
      const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
      for (const Pad& pad : pads_)
        if (pad.id == id) {  // announced twice: once is enough
          SDL_GameControllerClose(controller);
          return;
        }
      pads_.push_back({controller, id});
      return;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      for (size_t i = 0; i < pads_.size(); ++i) {
        if (pads_[i].id != event.cdevice.which) continue;
        SDL_GameControllerClose(pads_[i].controller);
        pads_.erase(pads_.begin() + static_cast<ptrdiff_t>(i));
        // What it held is let go.
        stickX_ = stickY_ = 0;
        padTrigger_ = padA_ = false;
        PadFire(false);
        for (int code = 0; code < SDL_NUM_SCANCODES; ++code)
          if (padKeyDown_[code]) PadKey(static_cast<SDL_Scancode>(code), false);
        return;
      }
      return;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
      if (down && (!focused_ || pausedByKey_)) return;
      switch (event.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A:
          padA_ = down;
          PadFire(padA_ || padTrigger_);
          return;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: PadKey(SDL_SCANCODE_UP, down); return;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: PadKey(SDL_SCANCODE_DOWN, down); return;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: PadKey(SDL_SCANCODE_LEFT, down); return;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: PadKey(SDL_SCANCODE_RIGHT, down); return;
        case SDL_CONTROLLER_BUTTON_START: PadKey(SDL_SCANCODE_RETURN, down); return;
        case SDL_CONTROLLER_BUTTON_B:
        case SDL_CONTROLLER_BUTTON_BACK: PadKey(SDL_SCANCODE_ESCAPE, down); return;
        default: return;
      }
    }
    case SDL_CONTROLLERAXISMOTION: {
      const int value = event.caxis.value;
      switch (event.caxis.axis) {
        case SDL_CONTROLLER_AXIS_LEFTX: stickX_ = value; break;
        case SDL_CONTROLLER_AXIS_LEFTY: stickY_ = value; break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
          if (value > kTriggerDown && !padTrigger_ && focused_ && !pausedByKey_) padTrigger_ = true;
          if (value < kTriggerUp) padTrigger_ = false;
          PadFire(padA_ || padTrigger_);
          break;
        default: break;
      }
      return;
    }
    default:
      return;
  }
}

// A pad button as the PC key it stands for: make code and BIOS character,
// then the break code.
void WindowThread::PadKey(SDL_Scancode code, bool down) {
  const std::optional<PcKey> pc = PcKeyFor(code);
  if (!pc || padKeyDown_[code] == down) return;
  padKeyDown_[code] = down;
  if (!down) {
    Send(InputEvent::Release(pc->scanCode));
    return;
  }
  const std::optional<uint8_t> character = BiosCharacterFor(*pc, KeyModifiers{});
  Send(character ? InputEvent::Press(pc->scanCode, *character) : InputEvent::Latch(pc->scanCode));
}

// The trigger and A are the left mouse button, while the game aims.
void WindowThread::PadFire(bool down) {
  if (down == padFire_) return;
  if (down && !Aiming(HostNow())) return;
  padFire_ = down;
  if (buttonDown_[0] == down) return;
  buttonDown_[0] = down;
  Send(InputEvent::Button(0, down));
}

void WindowThread::MoveByStick(int64_t now) {
  const int64_t elapsed = std::min<int64_t>(now - lastStickNs_, 4 * kStickStepNs);
  const StickVelocity speed = StickSpeed(stickX_, stickY_, settings_.padSpeed);
  if (speed == StickVelocity{} || !focused_ || pausedByKey_ || hidden_) {
    lastStickNs_ = now;
    return;
  }
  if (elapsed < kStickStepNs) return;
  lastStickNs_ = now;
  mickeyRestX_ += speed.x * double(elapsed) / 1e9;
  mickeyRestY_ += speed.y * double(elapsed) / 1e9;
  const double wholeX = std::trunc(mickeyRestX_);
  const double wholeY = std::trunc(mickeyRestY_);
  mickeyRestX_ -= wholeX;
  mickeyRestY_ -= wholeY;
  if (wholeX != 0 || wholeY != 0)
    Send(InputEvent::Motion(static_cast<int32_t>(wholeX), static_cast<int32_t>(wholeY)));
}

void WindowThread::ToggleFullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  mustPresent_ = true;
}

void WindowThread::Present(int64_t now) {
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
  int outputWidth = 0, outputHeight = 0;
  if (SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight) != 0) return;
  const Layout layout = ComputeLayout(settings_.scale, picture.width, picture.height, outputWidth, outputHeight);
  if (layout.target.w <= 0 || layout.target.h <= 0) return;

  // The colours, at one pixel a pixel.
  const size_t width = static_cast<size_t>(picture.width);
  colours_.resize(width * static_cast<size_t>(picture.height));
  for (size_t i = 0; i < colours_.size(); ++i) colours_[i] = shown_.palette[picture.pixels[i]];

  // Sharp scaling's whole enlargement is done here, into the texture: a
  // software renderer (no GPU) pays far less for the larger upload than
  // for a second pass through a render target.
  const int fx = layout.prescaleWidth > 0 ? layout.prescaleWidth / picture.width : 1;
  const int fy = layout.prescaleHeight > 0 ? layout.prescaleHeight / picture.height : 1;
  const int textureWidth = picture.width * fx, textureHeight = picture.height * fy;
  if (frameTexture_ == nullptr || textureWidth != frameWidth_ || textureHeight != frameHeight_) {
    if (frameTexture_ != nullptr) SDL_DestroyTexture(frameTexture_);
    frameTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      textureWidth, textureHeight);
    frameWidth_ = textureWidth;
    frameHeight_ = textureHeight;
    if (frameTexture_ == nullptr) return;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(frameTexture_, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < picture.height; ++y) {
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

  const SDL_Rect target{layout.target.x, layout.target.y, layout.target.w, layout.target.h};
  SDL_SetTextureScaleMode(frameTexture_, layout.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, frameTexture_, nullptr, &target);
  if (pausedByKey_) DrawPauseOverlay(target);
  SDL_RenderPresent(renderer_);
}

// Paused, the picture says so itself (the title is hidden in fullscreen):
// dimmed, with the word and the key that goes on in the text font. Drawn
// over the emulated screen, never into it, so screenshots and captures
// stay the game's.
void WindowThread::DrawPauseOverlay(const SDL_Rect& picture) {
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 176);
  SDL_RenderFillRect(renderer_, &picture);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  const std::string lines[] = {"paused", std::string(pauseKey_) + " goes on"};
  // Glyph pixels at the size of the game's own pixels: 200 lines a picture.
  const int dot = std::max(1, picture.h / 200);
  constexpr int kGlyphWidth = 8, kGlyphHeight = 16;
  std::vector<SDL_Rect> dots;
  int top = picture.y + picture.h / 2 - kGlyphHeight * dot;
  for (const std::string& line : lines) {
    const int width = static_cast<int>(line.size()) * kGlyphWidth * dot;
    int left = picture.x + (picture.w - width) / 2;
    for (const char c : line) {
      const machine::Glyph& glyph = machine::TextGlyph(static_cast<uint8_t>(c));
      for (int row = 0; row < kGlyphHeight; ++row)
        for (int bit = 0; bit < kGlyphWidth; ++bit)
          if ((glyph[static_cast<size_t>(row)] >> (7 - bit) & 1) != 0)
            dots.push_back({left + bit * dot, top + row * dot, dot, dot});
      left += kGlyphWidth * dot;
    }
    top += kGlyphHeight * dot;
  }
  SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
  SDL_RenderFillRects(renderer_, dots.data(), static_cast<int>(dots.size()));
}

}  // namespace

void RunWindowThread(Mailbox& mailbox, const WindowSettings& settings, std::promise<std::string> opened) {
  WindowThread(mailbox, settings).Run(std::move(opened));
}

void WakeWindowThread(const Mailbox& mailbox) {
  SDL_Event wake{};
  wake.type = mailbox.wakeEvent;
  SDL_PushEvent(&wake);
}

}  // namespace sdl
