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
#include "platform/machine/input/host_input_schedule.h"
#include "platform/machine/replay/script_reader.h"
#include "platform/machine/settings/settings_file.h"
#include "platform/machine/time/host_timing.h"
#include "platform/machine/video/notice_layer.h"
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

// Never destroyed: the sender's thread may post a notice up to the
// process's end, which the mailbox drops once the window is gone.
Mailbox& TheMailbox() {
  static Mailbox* const mailbox = new Mailbox;
  return *mailbox;
}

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
  // From the program's thread or the sender's: `text` in the title for
  // `forNs`, or to be read whole.
  void Notice(Poster poster, std::string text, int64_t forNs);
  // Watching with seeks (sdl_backend.h).
  void BeginWatching();
  void ShowWatched(const machine::ScreenState& screen, const std::string& line, const WatchBar& bar);
  bool TakeWatchKeys(int64_t untilNs, std::vector<InputEvent>& presses, double& seekTo);
  void WholeNotice(Poster poster, std::string text, int64_t forNs);

 private:
  void PublishIfChanged();
  // Waits until real time `until`, or until host input or a close comes,
  // and schedules what came. True when the window was closed.
  bool WaitForHost(int64_t until);
  // Takes the host input that came from the window and gives it its
  // instant (host_input_schedule.h). Its host time is when this thread
  // takes it: the window thread hands it over at once, and a time it
  // stamped during a pause would be on real time's scale before the pause.
  // True when a close came with it.
  bool ScheduleHostInput();
  // Delivers what is scheduled up to `ns`, each at its own instant.
  void ApplyUntil(int64_t ns);
  void WindowAction(const InputEvent& input);
  void ReplayEnded();
  // While the window says paused: waits, and the emulated clock stands
  // still for as long, so that nothing of the game notices.
  void WaitWhilePaused();
  bool IsPaused();

  Mailbox& mailbox_ = TheMailbox();
  machine::HostInputSchedule schedule_;
  // WaitForKey runs: the clock stands while host input comes.
  bool awaitingKey_ = false;
  bool replaying_ = false;   // the replay still has input to come
  std::string captureName_;  // the capture the window's keys started
  // A replay is watched: the host's keys and mouse never reach the game,
  // during the replay or after it (it runs on a scratch folder).
  bool watching_ = false;
  // Watched with seeks: no game here; key presses are the watcher's.
  bool seeking_ = false;
  std::vector<InputEvent> watchKeys_;
  std::thread windowThread_;
  uint64_t publishedVersion_ = 0;  // the screen last handed to the window
  Frame back_;                     // drawn into, then swapped into the mailbox: its buffers come back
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
  schedule_.Play(std::move(events));
  replaying_ = true;
  watching_ = true;
  mailbox_.SetWatching();
  if (schedule_.Empty()) ReplayEnded();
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
  mailbox_.Quit();
  windowThread_.join();
}

// The input method opens on the window thread while this one waits: it
// reads the Compose table in the locale's character set, which the whole
// process shares, and nothing of the game may run meanwhile.
void WindowBackend::TypingWanted(bool wanted) {
  if (!wanted || typingAsked_ || !windowThread_.joinable()) return;
  typingAsked_ = true;
  const int64_t from = RealNow();
  mailbox_.WaitForTyping(std::chrono::seconds(2));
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
    const int64_t until = std::min(ns, schedule_.NextAt().value_or(ns));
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
  awaitingKey_ = true;
  const int64_t giveBack = RealNow() + kKeyWaitStepNs;
  while (machine::KeysBuffered() == 0) {
    ScheduleHostInput();
    const int64_t real = RealNow();
    const std::optional<int64_t> next = schedule_.NextAt();
    if (next && *next <= real) {
      ApplyUntil(*next);
      continue;
    }
    if (real >= giveBack) break;  // back to ReadKey, which acts on a signal's close
    WaitForHost(std::min(giveBack, next.value_or(giveBack)));
    if (IsPaused()) break;  // ReadKey comes back and waits
  }
  awaitingKey_ = false;
}

bool WindowBackend::IsPaused() { return mailbox_.Paused(); }

void WindowBackend::WaitWhilePaused() {
  if (!mailbox_.Paused()) return;
  const int64_t from = RealNow();
  // A signal's close request wakes nobody: looked at every step.
  while (mailbox_.WaitWhilePaused(std::chrono::milliseconds(kPauseStepMs)) && !machine::CloseRequested()) {
  }
  HoldRealTime(RealNow() - from);
}

// Aiming begins: the mailbox wakes the window, which captures the pointer now.
void WindowBackend::MouseRead() { mailbox_.MouseRead(HostNow()); }

// A save waits for another game (its lock, a temporary name): the title
// says so, and closing the window ends the wait.
bool WindowBackend::WaitForOthers(int64_t hostNs, const std::string&) {
  Notice(Poster::kGame, "waiting for another game to save", kNoticeNs);
  const int64_t from = RealNow();
  const bool close = mailbox_.WaitForClose(std::chrono::nanoseconds(hostNs));
  // The emulated clock stood still meanwhile, as in a pause: nothing after
  // the wait may rush to catch up.
  HoldRealTime(RealNow() - from);
  if (close) machine::RequestClose();
  return !machine::CloseRequested();
}

bool WindowBackend::WaitForHost(int64_t until) {
  mailbox_.WaitForNews(RealMoment(until));
  return ScheduleHostInput();
}

bool WindowBackend::ScheduleHostInput() {
  std::deque<InputEvent> inputs;
  const bool close = mailbox_.TakeInputs(inputs);
  const int64_t hostNs = RealNow();
  for (const InputEvent& input : inputs) {
    if (input.kind == InputEvent::Kind::kScreenshot || input.kind == InputEvent::Kind::kCapture) {
      WindowAction(input);
    } else if (seeking_) {
      if (input.kind == InputEvent::Kind::kPress) watchKeys_.push_back(input);
    } else if (!watching_) {
      schedule_.Push(input, hostNs);
    }
  }
  // After the host's input that came before it; a replay is cut short.
  if (close) schedule_.Push(InputEvent::Close(), hostNs);
  schedule_.Settle(machine::Now(),
                   awaitingKey_ ? machine::ProgramState::kAwaitingKey : machine::ProgramState::kRunning);
  return close;
}

void WindowBackend::ApplyUntil(int64_t ns) {
  if (schedule_.DeliverUntil(ns) > 0 && replaying_ && schedule_.Empty()) ReplayEnded();
}

void WindowBackend::WindowAction(const InputEvent& input) {
  std::string error;
  if (input.kind == InputEvent::Kind::kScreenshot) {
    const std::string name = SaveScreenshot(error);
    if (name.empty()) std::fprintf(stderr, "vuro: screenshot not saved: %s\n", error.c_str());
    else
      std::fprintf(stderr, "vuro: screenshot saved as %s\n", name.c_str());
    // In fullscreen nobody reads standard error: the title says it too.
    Notice(Poster::kGame, name.empty() ? "screenshot not saved" : "saved " + name, kNoticeNs);
    return;
  }
  // Over the picture too: in fullscreen nobody sees standard error.
  if (capture::Active()) {
    capture::Stop();
    std::fputs("vuro: capture stopped\n", stderr);
    Notice(Poster::kGame, captureName_.empty() ? "capture stopped" : "capture stopped: " + captureName_ + " written",
           kNoticeNs);
    captureName_.clear();
    return;
  }
  const std::string name = capture::StartNumbered(error);
  if (name.empty()) {
    std::fprintf(stderr, "vuro: capture not started: %s\n", error.c_str());
    Notice(Poster::kGame, "capture not started: " + error, kNoticeNs);
  } else {
    std::fprintf(stderr, "vuro: capturing into %s\n", name.c_str());
    Notice(Poster::kGame, "capturing into " + name + " (Ctrl+Shift+F5 stops)", kNoticeNs);
  }
  captureName_ = name;
}

// The mailbox drops it once the window is gone: the sender may tell its
// answer while the program ends.
void WindowBackend::Notice(Poster poster, std::string text, int64_t forNs) {
  mailbox_.PostNotice(poster, {std::move(text), HostNow() + forNs, 0});
}

void WindowBackend::WholeNotice(Poster poster, std::string text, int64_t forNs) {
  mailbox_.PostNotice(poster, {std::move(text), 0, forNs});
}

// The replay's input is over; the title says so. The game goes on
// without input until the window is closed.
void WindowBackend::ReplayEnded() {
  replaying_ = false;
  mailbox_.SetReplayEnded();
}

void WindowBackend::PublishIfChanged() {
  const uint64_t version = machine::ScreenVersion();
  if (version == publishedVersion_) return;
  publishedVersion_ = version;

  // Into buffers that come back from the window: no frame is allocated.
  machine::RenderScreen(back_.picture);
  DacToArgb(machine::Dac(), back_.palette.data());
  back_.text = machine::Mode() != kGraphicsMode;
  back_.cursor = machine::CurrentTextCursor();
  mailbox_.Publish(back_);  // a frame not yet shown is dropped
}

void WindowBackend::BeginWatching() {
  watching_ = seeking_ = true;
  mailbox_.SetWatching();
}

void WindowBackend::ShowWatched(const machine::ScreenState& screen, const std::string& line, const WatchBar& bar) {
  machine::ShowScreen(screen);
  PublishIfChanged();
  mailbox_.SetWatchState(line, bar);
}

bool WindowBackend::TakeWatchKeys(int64_t untilNs, std::vector<InputEvent>& presses, double& seekTo) {
  WaitWhilePaused();
  bool close = false;
  if (watchKeys_.empty()) close = WaitForHost(untilNs);
  ScheduleHostInput();
  presses.swap(watchKeys_);
  watchKeys_.clear();
  seekTo = mailbox_.TakeSeek();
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

void ShowNotice(const std::string& text) { TheBackend().Notice(Poster::kGame, text, kLongNoticeNs); }
void ShowSenderNotice(const std::string& text) { TheBackend().Notice(Poster::kSender, text, kLongNoticeNs); }
void ShowWholeNotice(const std::string& text) {
  TheBackend().WholeNotice(Poster::kSender, text, machine::kReadingNoticeNs);
}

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
