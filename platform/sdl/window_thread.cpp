// The window thread: owns everything of SDL. Its loop sits between the
// presenter (the window, finished screens shown at the host's refresh) and
// the host input (keys, pointer, gamepads turned into the machine's input
// events): it sleeps until a host event comes or a present is due, hands
// the events on, takes the latest frame from the mailbox and keeps the
// pause and the title. While frames keep coming it looks for the next one
// at each present's moment by itself; only a frame that finds it waiting
// for one wakes it.
#include "platform/sdl/window_thread.h"

#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/machine/video/notice_layer.h"
#include "platform/sdl/composed_text.h"
#include "platform/sdl/display_wait.h"
#include "platform/sdl/host_input.h"
#include "platform/sdl/presenter.h"
#include "platform/sdl/real_time.h"
#include "platform/sdl/video_start_environment.h"
#include "platform/sdl/window_title.h"

namespace sdl {

namespace {

constexpr int kIdleWaitMs = 250;
// A sleep this short (until a present's moment while frames keep coming)
// is taken on the display's connection: anything the display had already
// handed to Xlib unseen waits no longer than it.
constexpr int kShortWaitMs = 20;
// The gamepads start after the first present, off the way to it, or this
// long after the window opened when no frame has come.
constexpr int64_t kGamepadsAtLatestNs = 200 * kNsPerMs;

class WindowThread {
 public:
  WindowThread(Mailbox& mailbox, const WindowSettings& settings)
      : mailbox_(mailbox), settings_(settings), presenter_(settings_), input_(mailbox, settings_, situation_) {}
  // Opens the window; reports "" or the error through `opened`, then runs
  // until the program ends.
  void Run(std::promise<std::string> opened);

 private:
  bool Open(std::string& error);
  void Close();
  // The mailbox's news for this thread; false once the program ends.
  bool ReadMailbox();
  // The latest frame, when one came, for the present due now.
  void TakeFrame();
  void HandleEvent(const SDL_Event& event);
  void HandleComposed(const SDL_Event& event);
  // Opens the input method once the program wants typed text.
  void OpenTyping();
  bool SeekOnBar(const SDL_Event& event);
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void HandleWindowKey(WindowKey key, const char* pauseKey);
  void SetPaused(bool byKey, bool hidden);
  void UpdateTitle(int64_t now);
  int64_t NextWake(int64_t now) const;

  Mailbox& mailbox_;
  WindowSettings settings_;
  WindowSituation situation_;
  Presenter presenter_;
  HostInput input_;
  ComposedText composed_;
  bool typingWanted_ = false;  // the program asked for typed text
  bool typingOpened_ = false;

  const char* pauseKey_ = "Pause";  // the key that paused, named to go on
  bool closing_ = false;            // a close was asked for: no more pausing
  std::string title_;
  machine::NoticeLayer notice_;  // in the title and over the picture
  bool replayEnded_ = false;
  std::string watchLine_;
  Frame spare_;  // buffers the presenter gave back, handed to the mailbox at the next take
  DisplayWait displayWait_;
  bool waitOnDisplay_ = false;  // X11: short sleeps on its connection
  bool frameTaken_ = false;     // a frame came from the program
  int64_t openedNs_ = 0;
  bool gamepadsStarted_ = false;
};

// The drivers SDL falls back to when no display answers show nothing: the
// game would wait unseen for a key. They run only when asked for by name.
bool IsInvisibleDriver(const char* name) {
  return SDL_strcmp(name, "offscreen") == 0 || SDL_strcmp(name, "dummy") == 0 || SDL_strcmp(name, "evdev") == 0;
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

bool WindowThread::Open(std::string& error) {
  // The program's own SIGINT/SIGTERM handling must see them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  const bool videoStarted = SDL_Init(SDL_INIT_EVENTS) == 0 && InitVideo(error);
  EndVideoStart();
  if (!videoStarted) {
    if (error.empty()) error = SDL_GetError();
    SDL_Quit();
    return false;
  }
  const Uint32 wakeEvent = SDL_RegisterEvents(1);
  title_ = kWindowTitle;
  if (!presenter_.Open(error)) {
    SDL_Quit();
    return false;
  }
  // A user event ends SDL_WaitEvent's wait from any thread; it is pushed
  // only while SDL runs (the mailbox stops waking at Closed).
  mailbox_.Opened([wakeEvent] {
    SDL_Event wake{};
    wake.type = wakeEvent;
    SDL_PushEvent(&wake);
  });
  // The characters of the host's layout for typed text; the keys' positions
  // still come from the scan codes.
  SDL_StartTextInput();
  waitOnDisplay_ = displayWait_.Open(presenter_.Window());
  situation_.focused = (SDL_GetWindowFlags(presenter_.Window()) & SDL_WINDOW_INPUT_FOCUS) != 0;
  return true;
}

void WindowThread::Close() {
  mailbox_.Closed();
  composed_.Close();
  input_.Close();
  presenter_.Close();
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
  openedNs_ = HostNow();
  presenter_.TouchFramebuffer();
  for (;;) {
    if (!ReadMailbox()) break;
    if (typingWanted_ && !typingOpened_) OpenTyping();
    const int64_t now = HostNow();
    // Sleep until an event, the next cursor blink, the next allowed present
    // or whatever else is due.
    int64_t wakeNs = NextWake(now);
    const int64_t nextPresentNs = presenter_.NextPresentNs();
    bool presentNow = false;
    bool untilPresent = false;  // no frame can end this sleep: it ends at the present's moment
    if (situation_.hidden) {
      // Nothing is presented: the frame waits for the window's return.
      mailbox_.AwaitFrame(false);
    } else if (nextPresentNs > now) {
      // Whatever comes meanwhile is looked for at that moment.
      mailbox_.AwaitFrame(false);
      wakeNs = std::min(wakeNs, nextPresentNs);
      untilPresent = true;
    } else {
      // A present may go now: a frame waiting, or a present owed, goes at
      // once; otherwise the next frame wakes this thread.
      presentNow = !mailbox_.AwaitFrame(true) || presenter_.MustPresent();
    }
    SDL_Event event;
    if (!presentNow && wakeNs > now) {
      const int timeoutMs = static_cast<int>(std::max<int64_t>(1, (wakeNs - now + kNsPerMs - 1) / kNsPerMs));
      // With a gamepad SDL's wait looks at it every millisecond; the
      // display's connection says nothing of it.
      if (waitOnDisplay_ && untilPresent && timeoutMs <= kShortWaitMs && SDL_NumJoysticks() == 0)
        displayWait_.Wait(timeoutMs);
      else if (SDL_WaitEventTimeout(&event, timeoutMs) == 1)
        HandleEvent(event);
    } else {
      SDL_PumpEvents();
    }
    // The wait has just gathered what the host sent: what is queued is
    // taken without asking the display again (each ask is a read of its
    // socket).
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) HandleEvent(event);
    input_.SendPendingKey();

    const int64_t later = HostNow();
    input_.MoveByStick(later);
    input_.UpdateCapture();
    UpdateTitle(later);
    if (!situation_.hidden && later >= presenter_.NextPresentNs()) TakeFrame();
    presenter_.PresentIfDue(later, situation_.hidden, situation_.pausedByKey ? pauseKey_ : nullptr);
    if (!gamepadsStarted_ && (frameTaken_ || later - openedNs_ >= kGamepadsAtLatestNs)) {
      // Without a gamepad subsystem the keyboard and mouse still play. The
      // gamepads already plugged in come as events of their own.
      SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
      gamepadsStarted_ = true;
    }
  }
  Close();
}

bool WindowThread::ReadMailbox() {
  WindowNews news = mailbox_.ReadNews();
  if (news.quit) return false;
  situation_.lastMouseReadNs = news.lastMouseReadNs;
  replayEnded_ = news.replayEnded;
  typingWanted_ = news.typingWanted;
  situation_.watching = news.watching;
  watchLine_ = std::move(news.watchLine);
  presenter_.SetWatchBar(news.watchBar);
  for (const Notice& notice : news.notices) {
    const int64_t now = HostNow();
    if (notice.wholeForNs > 0) notice_.ShowWhole(notice.text, now, notice.wholeForNs);
    else
      notice_.Show(notice.text, now, notice.untilNs - now);
  }
  return true;
}

// Swapped, not copied: the presenter's old buffers go back to the mailbox
// at the next take.
void WindowThread::TakeFrame() {
  if (!mailbox_.TakeFrame(spare_)) return;
  presenter_.Take(spare_);
  frameTaken_ = true;
  situation_.graphics = presenter_.Graphics();
}

int64_t WindowThread::NextWake(int64_t now) const {
  int64_t wakeNs = now + kIdleWaitMs * kNsPerMs;
  wakeNs = presenter_.NextBlink(wakeNs, now, situation_.hidden);
  wakeNs = input_.NextWake(wakeNs, now);
  wakeNs = std::min(wakeNs, notice_.NextChangeNs());
  return std::max(wakeNs, now);
}

void WindowThread::UpdateTitle(int64_t now) {
  presenter_.SetNotice(notice_.TextAt(now));
  TitleState state;
  state.paused = situation_.pausedByKey;
  state.pauseKey = pauseKey_;
  state.captured = input_.Captured();
  state.notice = notice_.TextAt(now);
  state.replayEnded = replayEnded_;
  state.watch = watchLine_;
  std::string title = WindowTitle(state);
  if (title == title_) return;
  title_ = std::move(title);
  SDL_SetWindowTitle(presenter_.Window(), title_.c_str());
}

// The Pause key, or a window out of sight (unless VURO_PAUSE_HIDDEN=0),
// stops the emulated machine; the program's thread waits in its next wait.
void WindowThread::SetPaused(bool byKey, bool hidden) {
  if (byKey != situation_.pausedByKey || hidden != situation_.hidden) presenter_.Invalidate();
  situation_.pausedByKey = byKey && !closing_;
  situation_.hidden = hidden;
  const bool paused = !closing_ && (situation_.pausedByKey || (situation_.hidden && settings_.pauseHidden));
  if (mailbox_.SetPaused(paused) && paused) input_.ReleaseEverything();
}

// A click or a drag on a watched replay's bar seeks there.
bool WindowThread::SeekOnBar(const SDL_Event& event) {
  if (!situation_.watching) return false;
  int x = 0, y = 0;
  if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
    x = event.button.x;
    y = event.button.y;
  } else if (event.type == SDL_MOUSEMOTION && (event.motion.state & SDL_BUTTON_LMASK) != 0) {
    x = event.motion.x;
    y = event.motion.y;
  } else {
    return false;
  }
  const double fraction = presenter_.WatchBarFraction(x, y);
  if (fraction < 0) return false;
  mailbox_.PostSeek(fraction);
  return true;
}

void WindowThread::OpenTyping() {
  typingOpened_ = true;
  composed_.Open(presenter_.Window());
  mailbox_.SetTypingReady();
}

// What the input method composed reaches the game as SDL's own typed text
// would.
void WindowThread::HandleComposed(const SDL_Event& event) {
  const std::string text = composed_.TextOf(event);
  if (text.empty() || text.size() >= sizeof(SDL_TextInputEvent::text)) return;
  SDL_TextInputEvent typed{};
  typed.type = SDL_TEXTINPUT;
  typed.timestamp = event.syswm.timestamp;
  std::memcpy(typed.text, text.data(), text.size());
  input_.BeforeEvent(true);
  input_.HandleText(typed);
}

void WindowThread::HandleEvent(const SDL_Event& event) {
  if (event.type == SDL_SYSWMEVENT) {
    // Every X event comes so once the method is open; only its own text counts.
    HandleComposed(event);
    return;
  }
  if (SeekOnBar(event)) return;
  input_.BeforeEvent(event.type == SDL_TEXTINPUT);
  switch (event.type) {
    case SDL_QUIT:
      // The program ends in its own order; a second close while that runs
      // ends it at once. A paused game goes on to end. The program's thread
      // makes it a close request at a whole emulated millisecond, so that a
      // replay closes at the same moment.
      closing_ = true;
      SetPaused(false, situation_.hidden);
      mailbox_.PostClose();
      break;
    case SDL_WINDOWEVENT: HandleWindowEvent(event.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const char* pauseKey = nullptr;
      const WindowKey key = input_.HandleKey(event.key, pauseKey);
      HandleWindowKey(key, pauseKey);
      break;
    }
    case SDL_TEXTINPUT: input_.HandleText(event.text); break;
    case SDL_MOUSEMOTION: {
      int outputWidth = 0, outputHeight = 0;
      presenter_.OutputSize(outputWidth, outputHeight);
      input_.HandleMotion(event.motion, presenter_.Window(), outputWidth, outputHeight);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: input_.HandleButton(event.button); break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION: input_.HandleController(event); break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET: presenter_.Invalidate(); break;
    default: break;
  }
}

void WindowThread::HandleWindowKey(WindowKey key, const char* pauseKey) {
  switch (key) {
    case WindowKey::kPause:
      if (!situation_.pausedByKey) pauseKey_ = pauseKey;
      SetPaused(!situation_.pausedByKey, situation_.hidden);
      break;
    case WindowKey::kFullscreen: presenter_.ToggleFullscreen(); break;
    case WindowKey::kNone: break;
  }
}

void WindowThread::HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: situation_.focused = true; break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      situation_.focused = false;
      input_.ReleaseEverything();
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      presenter_.ReadRefreshRate();
      presenter_.Invalidate();
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN: SetPaused(situation_.pausedByKey, true); break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
      SetPaused(situation_.pausedByKey, false);
      presenter_.Invalidate();
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: presenter_.Resized(event.data1, event.data2); break;
    case SDL_WINDOWEVENT_EXPOSED: presenter_.Invalidate(); break;
    default: break;
  }
}

}  // namespace

void RunWindowThread(Mailbox& mailbox, const WindowSettings& settings, std::promise<std::string> opened) {
  WindowThread(mailbox, settings).Run(std::move(opened));
}

}  // namespace sdl
