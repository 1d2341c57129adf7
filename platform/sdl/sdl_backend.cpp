// The emulated PC in a window: the machine::Backend side, on the program's
// own thread, which runs the game and the emulated PC, its clock kept on
// real time. The window itself lives on the window thread
// (window_thread.cpp); the two meet in the mailbox.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/capture/gif_capture.h"
#include "platform/machine/host_timing.h"
#include "platform/machine/input_script.h"
#include "platform/machine/key_hold.h"
#include "platform/machine/notice_layer.h"
#include "platform/machine/settings_file.h"
#include "platform/platform.h"
#include "platform/sdl/between_threads.h"
#include "platform/sdl/palette.h"
#include "platform/sdl/real_time.h"
#include "platform/sdl/screenshot.h"
#include "platform/sdl/start_checks.h"
#include "platform/sdl/video_start_environment.h"
#include "platform/sdl/window_settings.h"
#include "platform/sdl/window_thread.h"
#include "platform/sdl/window_title.h"

namespace sdl {

using machine::KeyHoldQueue;

namespace {

using machine::kPollNs;
// The window keeps the clock from running ahead of real time by more than
// this.
constexpr int64_t kAheadOfRealTimeNs = 1 * kNsPerMs;
// How often polling hands a changed screen to the window at most.
constexpr int64_t kPollPublishNs = 1 * kNsPerMs;
// ReadKey waits in steps of this, so that a close request from a signal
// is acted on promptly.
constexpr int64_t kKeyWaitStepNs = 100 * kNsPerMs;
constexpr int kPauseStepMs = 100;

std::optional<WindowSettings> theSettings;

// The first whole millisecond after `ns`.
int64_t NextWholeMs(int64_t ns) { return (ns / kNsPerMs + 1) * kNsPerMs; }

class WindowBackend final : public machine::Backend {
 public:
  ~WindowBackend() override { Shutdown(); }
  bool Open(const WindowSettings& settings, std::string& error);
  // Plays `events` (a replay) instead of the host's keyboard and mouse.
  void Play(std::vector<InputEvent> events);

  void AdvanceTo(int64_t ns, machine::WaitKind kind) override;
  void Poll() override;
  void WaitForKey() override;
  void MouseRead() override;
  bool WaitForOthers(int64_t hostNs, const std::string& what) override;
  void Shutdown() override;
  void TypingWanted(bool wanted) override;
  // From any thread: `text` in the title for `forNs`.
  void Notice(std::string text, int64_t forNs);
  // Watching with seeks (sdl_backend.h).
  void BeginWatching();
  void ShowWatched(const machine::ScreenState& screen, const std::string& line, const WatchBar& bar);
  bool TakeWatchKeys(int64_t untilNs, std::vector<InputEvent>& presses, double& seekTo);
  void WholeNotice(std::string text, int64_t forNs);

 private:
  void PublishIfChanged();
  // Waits until real time `until`, or until host input or a close comes,
  // and schedules what came. True when the window was closed.
  bool WaitForHost(int64_t until);
  // Gives host input that came its emulated instant: the first whole
  // millisecond after both the clock and real time, and no earlier than a
  // key's minimum hold allows. The emulated PC sees it when its clock gets
  // there, as it sees a script's commands.
  void ScheduleHostInput();
  void Schedule(const InputEvent& input, int64_t at);
  // Applies what is scheduled up to `ns`, each at its own instant.
  void ApplyUntil(int64_t ns);
  void WindowAction(const InputEvent& input);
  void ReplayEnded();
  // While the window says paused: waits, and the emulated clock stands
  // still for as long, so that nothing of the game notices.
  void WaitWhilePaused();
  bool IsPaused();

  Mailbox mailbox_;
  KeyHoldQueue heldBack_;
  std::deque<InputEvent> scheduled_;  // in time order
  bool replaying_ = false;                      // the replay still has input to come
  std::string captureName_;  // the capture the window's keys started
  // A replay is watched: the host's keys and mouse never reach the game,
  // during the replay or after it (it runs on a scratch folder).
  bool watching_ = false;
  // Watched with seeks: no game here; key presses are the watcher's.
  bool seeking_ = false;
  std::vector<InputEvent> watchKeys_;
  std::thread windowThread_;
  uint64_t publishedVersion_ = 0;  // the screen last handed to the window
  int displayWritesInARow_ = 0;
  int64_t lastPollPublishNs_ = 0;
  bool typingAsked_ = false;
};

bool WindowBackend::Open(const WindowSettings& settings, std::string& error) {
  // SDL names the window's X11 class and Wayland app ID from these (a
  // player's own value stays); set before the window thread starts.
  setenv("SDL_VIDEO_X11_WMCLASS", kAppId, 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", kAppId, 0);
  SDL_SetHint(SDL_HINT_APP_NAME, kWindowTitle);
  PrepareVideoStart();
  std::promise<std::string> opened;
  std::future<std::string> result = opened.get_future();
  windowThread_ = std::thread(RunWindowThread, std::ref(mailbox_), settings, std::move(opened));
  error = result.get();
  if (error.empty()) return true;
  windowThread_.join();
  return false;
}

void WindowBackend::Play(std::vector<InputEvent> events) {
  scheduled_.assign(std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  replaying_ = true;
  watching_ = true;
  {
    std::lock_guard lock(mailbox_.mutex);
    mailbox_.watching = true;
  }
  if (scheduled_.empty()) ReplayEnded();
}

void WindowBackend::Shutdown() {
  if (!windowThread_.joinable()) return;
  // Xlib ends the process from the window thread when the window is
  // destroyed under it (xkill). The game is still running on the other
  // thread, so nothing may be torn down: the process ends here, with
  // Xlib's status.
  if (std::this_thread::get_id() == windowThread_.get_id()) {
    std::fputs("vuro: the window was lost; the game ends without saving\n", stderr);
    std::_Exit(1);
  }
  if (capture::Active()) capture::Stop();
  {
    std::lock_guard lock(mailbox_.mutex);
    mailbox_.quit = true;
  }
  WakeWindowThread(mailbox_);
  windowThread_.join();
}

// The input method opens on the window thread while this one waits: it
// reads the Compose table in the locale's character set, which the whole
// process shares, and nothing of the game may run meanwhile.
void WindowBackend::TypingWanted(bool wanted) {
  if (!wanted || typingAsked_ || !windowThread_.joinable()) return;
  typingAsked_ = true;
  {
    std::lock_guard lock(mailbox_.mutex);
    mailbox_.typingWanted = true;
  }
  WakeWindowThread(mailbox_);
  const int64_t from = RealNow();
  {
    std::unique_lock lock(mailbox_.mutex);
    mailbox_.inputArrived.wait_for(lock, std::chrono::seconds(2),
                                   [&] { return mailbox_.typingReady || mailbox_.quit; });
  }
  // The emulated clock stood still, as in a pause.
  HoldRealTime(RealNow() - from);
}

void WindowBackend::AdvanceTo(int64_t ns, machine::WaitKind kind) {
  WaitWhilePaused();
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
  ScheduleHostInput();
  // Input is applied as real time reaches its instant; a closed window
  // ends the wait at once, not after a long Delay.
  for (;;) {
    const int64_t real = RealNow();
    ApplyUntil(std::min(ns, real));
    if (real >= ns) break;
    int64_t until = ns;
    if (!scheduled_.empty()) until = std::min(until, scheduled_.front().atNs);
    if (WaitForHost(until)) break;
    WaitWhilePaused();
  }
  ApplyUntil(ns);
  machine::SetNow(ns);
}

void WindowBackend::Poll() {
  WaitWhilePaused();
  ScheduleHostInput();
  const int64_t target = machine::Now() + kPollNs;
  ApplyUntil(target);
  machine::SetNow(target);
  const int64_t real = RealNow();
  if (real - lastPollPublishNs_ >= kPollPublishNs) {
    lastPollPublishNs_ = real;
    PublishIfChanged();
  }
  // A loop that only polls (waiting for Esc, for the next tick) sleeps
  // while its clock is ahead of real time instead of spinning.
  if (target - real > kAheadOfRealTimeNs) WaitForHost(target);
}

void WindowBackend::WaitForKey() {
  WaitWhilePaused();
  displayWritesInARow_ = 0;
  PublishIfChanged();
  // As headless: the clock moves from input to input until a key is in
  // the buffer; between them the window waits for real time to get there.
  const int64_t giveBack = RealNow() + kKeyWaitStepNs;
  while (machine::KeysBuffered() == 0) {
    ScheduleHostInput();
    const int64_t real = RealNow();
    if (!scheduled_.empty() && scheduled_.front().atNs <= real) {
      ApplyUntil(scheduled_.front().atNs);
      continue;
    }
    if (real >= giveBack) return;  // back to ReadKey, which acts on a signal's close
    int64_t until = giveBack;
    if (!scheduled_.empty()) until = std::min(until, scheduled_.front().atNs);
    WaitForHost(until);
    if (IsPaused()) return;  // ReadKey comes back and waits
  }
}

bool WindowBackend::IsPaused() {
  std::lock_guard lock(mailbox_.mutex);
  return mailbox_.paused;
}

void WindowBackend::WaitWhilePaused() {
  std::unique_lock lock(mailbox_.mutex);
  if (!mailbox_.paused) return;
  const int64_t from = RealNow();
  // A signal's close request wakes nobody: looked at every step.
  while (mailbox_.paused && !mailbox_.closeSeen && !machine::CloseRequested())
    mailbox_.inputArrived.wait_for(lock, std::chrono::milliseconds(kPauseStepMs));
  HoldRealTime(RealNow() - from);
}

void WindowBackend::MouseRead() {
  const int64_t now = HostNow();
  bool started;
  {
    std::lock_guard lock(mailbox_.mutex);
    started = mailbox_.lastMouseReadNs < 0 || now - mailbox_.lastMouseReadNs >= kAimingGoneNs;
    mailbox_.lastMouseReadNs = now;
  }
  if (started) WakeWindowThread(mailbox_);  // aiming begins: capture the pointer now
}

// A save waits for another game (its lock, a temporary name): the title
// says so, and closing the window ends the wait.
bool WindowBackend::WaitForOthers(int64_t hostNs, const std::string&) {
  bool close;
  {
    std::lock_guard lock(mailbox_.mutex);
    mailbox_.notice = "waiting for another game to save";
    mailbox_.noticeUntilNs = HostNow() + kNoticeNs;
  }
  WakeWindowThread(mailbox_);
  const int64_t from = RealNow();
  {
    std::unique_lock lock(mailbox_.mutex);
    mailbox_.inputArrived.wait_for(lock, std::chrono::nanoseconds(hostNs), [&] { return mailbox_.closeSeen; });
    close = mailbox_.closeSeen;
    mailbox_.closeSeen = false;
  }
  // The emulated clock stood still meanwhile, as in a pause: nothing after
  // the wait may rush to catch up.
  HoldRealTime(RealNow() - from);
  if (close) machine::RequestClose();
  return !machine::CloseRequested();
}

bool WindowBackend::WaitForHost(int64_t until) {
  bool close;
  {
    std::unique_lock lock(mailbox_.mutex);
    mailbox_.inputArrived.wait_until(lock, RealMoment(until),
                                     [&] { return !mailbox_.inputs.empty() || mailbox_.closeSeen || mailbox_.paused || mailbox_.seekTo >= 0; });
    close = mailbox_.closeSeen;
  }
  ScheduleHostInput();
  return close;
}

void WindowBackend::ScheduleHostInput() {
  std::deque<InputEvent> inputs;
  bool close;
  {
    std::lock_guard lock(mailbox_.mutex);
    inputs.swap(mailbox_.inputs);
    close = mailbox_.closeSeen;
    mailbox_.closeSeen = false;
  }
  const int64_t next = NextWholeMs(std::max(machine::Now(), RealNow()));
  int64_t base = next;
  if (!replaying_ && !scheduled_.empty()) base = std::max(base, scheduled_.back().atNs);
  for (const InputEvent& input : inputs) {
    if (input.kind == InputEvent::Kind::kScreenshot || input.kind == InputEvent::Kind::kCapture) {
      WindowAction(input);
    } else if (seeking_) {
      if (input.kind == InputEvent::Kind::kPress) watchKeys_.push_back(input);
    } else if (!watching_) {
      heldBack_.Push(input);
    }
  }
  // A release waits out its key's minimum hold, everything behind it with it.
  while (const std::optional<int64_t> due = heldBack_.NextDue()) {
    const int64_t at = std::max(base, *due);
    Schedule(*heldBack_.Take(at), at);
    base = at;
  }
  if (close) {
    // After the host's input that came before it; a replay is cut short.
    InputEvent event = InputEvent::Close();
    event.atNs = replaying_ ? next : base;
    auto after = std::upper_bound(scheduled_.begin(), scheduled_.end(), event.atNs,
                                  [](int64_t at, const InputEvent& e) { return at < e.atNs; });
    scheduled_.insert(after, event);
  }
}

void WindowBackend::Schedule(const InputEvent& input, int64_t at) {
  if (input.kind == InputEvent::Kind::kScreenshot || input.kind == InputEvent::Kind::kCapture) return;
  InputEvent event = input;
  event.atNs = at;
  scheduled_.push_back(std::move(event));
}

void WindowBackend::ApplyUntil(int64_t ns) {
  while (!scheduled_.empty() && scheduled_.front().atNs <= ns) {
    const InputEvent event = std::move(scheduled_.front());
    scheduled_.pop_front();
    machine::SetNow(event.atNs);
    // Screen files are the headless mode's; a replay's shots are skipped.
    machine::Apply(event);
    if (replaying_ && scheduled_.empty()) ReplayEnded();
  }
}

void WindowBackend::WindowAction(const InputEvent& input) {
  std::string error;
  if (input.kind == InputEvent::Kind::kScreenshot) {
    const std::string name = SaveScreenshot(error);
    if (name.empty())
      std::fprintf(stderr, "vuro: screenshot not saved: %s\n", error.c_str());
    else
      std::fprintf(stderr, "vuro: screenshot saved as %s\n", name.c_str());
    // In fullscreen nobody reads standard error: the title says it too.
    {
      std::lock_guard lock(mailbox_.mutex);
      mailbox_.notice = name.empty() ? "screenshot not saved" : "saved " + name;
      mailbox_.noticeUntilNs = HostNow() + kNoticeNs;
    }
    WakeWindowThread(mailbox_);
    return;
  }
  // Over the picture too: in fullscreen nobody sees standard error.
  if (capture::Active()) {
    capture::Stop();
    std::fputs("vuro: capture stopped\n", stderr);
    Notice(captureName_.empty() ? "capture stopped" : "capture stopped: " + captureName_ + " written", kNoticeNs);
    captureName_.clear();
    return;
  }
  const std::string name = capture::StartNumbered(error);
  if (name.empty()) {
    std::fprintf(stderr, "vuro: capture not started: %s\n", error.c_str());
    Notice("capture not started: " + error, kNoticeNs);
  } else {
    std::fprintf(stderr, "vuro: capturing into %s\n", name.c_str());
    Notice("capturing into " + name + " (Ctrl+Shift+F5 stops)", kNoticeNs);
  }
  captureName_ = name;
}

void WindowBackend::Notice(std::string text, int64_t forNs) {
  if (!windowThread_.joinable()) return;
  {
    std::lock_guard lock(mailbox_.mutex);
    mailbox_.notice = std::move(text);
    mailbox_.noticeUntilNs = HostNow() + forNs;
  }
  WakeWindowThread(mailbox_);
}

void WindowBackend::WholeNotice(std::string text, int64_t forNs) {
  if (!windowThread_.joinable()) return;
  {
    std::lock_guard lock(mailbox_.mutex);
    mailbox_.wholeNotice = std::move(text);
    mailbox_.wholeNoticeForNs = forNs;
  }
  WakeWindowThread(mailbox_);
}

// The replay's input is over; the title says so. The game goes on
// without input until the window is closed.
void WindowBackend::ReplayEnded() {
  replaying_ = false;
  {
    std::lock_guard lock(mailbox_.mutex);
    mailbox_.replayEnded = true;
  }
  WakeWindowThread(mailbox_);
}

void WindowBackend::PublishIfChanged() {
  const uint64_t version = machine::ScreenVersion();
  if (version == publishedVersion_) return;
  publishedVersion_ = version;

  Frame frame;
  frame.picture = machine::RenderScreen();
  DacToArgb(machine::Dac(), frame.palette.data());
  frame.text = machine::Mode() != kGraphicsMode;
  frame.cursor = machine::CurrentTextCursor();
  bool wake;
  {
    std::lock_guard lock(mailbox_.mutex);
    wake = !mailbox_.frame.has_value() && !mailbox_.windowLooksSoon;
    mailbox_.frame = std::move(frame);  // a frame not yet shown is dropped
  }
  if (wake) WakeWindowThread(mailbox_);
}

void WindowBackend::BeginWatching() {
  watching_ = seeking_ = true;
  std::lock_guard lock(mailbox_.mutex);
  mailbox_.watching = true;
}

void WindowBackend::ShowWatched(const machine::ScreenState& screen, const std::string& line, const WatchBar& bar) {
  machine::ShowScreen(screen);
  PublishIfChanged();
  bool wake;
  {
    std::lock_guard lock(mailbox_.mutex);
    wake = mailbox_.watchLine != line || !(mailbox_.watchBar == bar);
    mailbox_.watchLine = line;
    mailbox_.watchBar = bar;
  }
  if (wake) WakeWindowThread(mailbox_);
}

bool WindowBackend::TakeWatchKeys(int64_t untilNs, std::vector<InputEvent>& presses, double& seekTo) {
  WaitWhilePaused();
  bool close = false;
  if (watchKeys_.empty()) close = WaitForHost(untilNs);
  ScheduleHostInput();
  presses.swap(watchKeys_);
  watchKeys_.clear();
  {
    std::lock_guard lock(mailbox_.mutex);
    seekTo = mailbox_.seekTo;
    mailbox_.seekTo = -1;
  }
  return close || machine::CloseRequested();
}

WindowBackend& TheBackend() {
  static WindowBackend backend;
  return backend;
}

}  // namespace

bool ReadWindowSettings(std::string& error) {
  WindowSettings settings;
  if (!ParseWindowSettings(machine::Setting, settings, error)) return false;
  theSettings = settings;
  return true;
}

void ShowNotice(const std::string& text) { TheBackend().Notice(text, kLongNoticeNs); }
void ShowWholeNotice(const std::string& text) { TheBackend().WholeNotice(text, machine::kReadingNoticeNs); }

void BeginWatching() { TheBackend().BeginWatching(); }

void ShowWatchedScreen(const machine::ScreenState& screen, const std::string& line, const WatchBar& bar) {
  TheBackend().ShowWatched(screen, line, bar);
}

bool TakeWatchKeys(int64_t untilNs, std::vector<InputEvent>& presses, double& seekTo) {
  return TheBackend().TakeWatchKeys(untilNs, presses, seekTo);
}

std::optional<int64_t> WatchFrom() { return theSettings ? theSettings->watchFromNs : std::nullopt; }

bool Start(const machine::Settings& settings, std::string_view replay, std::string& error) {
  StartRealTime();
  // The program's start has checked them already (a bad one is exit 64),
  // and the replay too.
  if (!theSettings && !ReadWindowSettings(error)) return false;
  std::vector<InputEvent> events;
  int line = 0;
  if (!machine::ParseScript(replay, events, line, error)) return false;
  WindowBackend& backend = TheBackend();
  if (!backend.Open(*theSettings, error)) return false;
  machine::Reset(settings, &backend);
  if (!replay.empty()) backend.Play(std::move(events));
  // Halt calls it after the window has closed.
  if (NoTerminal()) machine::SetHaltHandler(&EndWithABox);
  StartRealTime();
  return true;
}

}  // namespace sdl
