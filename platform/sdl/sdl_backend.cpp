// The emulated PC in a window: the machine::Backend side, on the program's
// own thread, which runs the game and the emulated PC with its clock on
// real time. The window itself lives on the window thread
// (window_thread.cpp); the two meet in the mailbox.
#include "platform/sdl/sdl_backend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/machine/settings_file.h"
#include "platform/sdl/between_threads.h"
#include "platform/sdl/key_hold.h"
#include "platform/sdl/palette.h"
#include "platform/sdl/real_time.h"
#include "platform/sdl/screenshot.h"
#include "platform/sdl/window_settings.h"
#include "platform/sdl/window_thread.h"

namespace sdl {

namespace {

// Polls with no wait between them: after this many the program is in a
// polling loop, and each further poll waits a little for input.
constexpr int kTightLoopPolls = 16;
constexpr int64_t kTightLoopWaitNs = 1 * kNsPerMs;
// How often polling hands a changed screen to the window at most.
constexpr int64_t kPollPublishNs = 1 * kNsPerMs;
// ReadKey waits in steps of this, so that a close request from a signal
// is acted on promptly.
constexpr int64_t kKeyWaitStepNs = 100 * kNsPerMs;
constexpr int kPauseStepMs = 100;

std::optional<WindowSettings> theSettings;

class WindowBackend final : public machine::Backend {
 public:
  ~WindowBackend() override { Shutdown(); }
  bool Open(const WindowSettings& settings, std::string& error);

  void AdvanceTo(int64_t ns, machine::WaitKind kind) override;
  void Poll() override;
  void WaitForKey() override;
  void MouseRead() override;
  void Shutdown() override;

 private:
  void PublishIfChanged();
  // Waits until real time `until` or until input or a close comes; applies
  // the input. True when the window was closed.
  bool WaitForInput(int64_t until);
  void ApplyInputs();
  void Apply(const InputEvent& input);
  // While the window says paused: waits, and the emulated clock stands
  // still for as long, so that nothing of the game notices.
  void WaitWhilePaused();
  bool IsPaused();

  Mailbox mailbox_;
  // Inputs taken from the window thread but not applied yet.
  KeyHoldQueue heldBack_;
  std::thread windowThread_;
  machine::ScreenState published_;  // as last handed to the window
  int pollsSinceWait_ = 0;
  int displayWritesInARow_ = 0;
  int64_t lastPollPublishNs_ = 0;
};

bool WindowBackend::Open(const WindowSettings& settings, std::string& error) {
  std::promise<std::string> opened;
  std::future<std::string> result = opened.get_future();
  windowThread_ = std::thread(RunWindowThread, std::ref(mailbox_), settings, std::move(opened));
  error = result.get();
  if (error.empty()) return true;
  windowThread_.join();
  return false;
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
  {
    std::lock_guard lock(mailbox_.mutex);
    mailbox_.quit = true;
  }
  WakeWindowThread(mailbox_);
  windowThread_.join();
}

void WindowBackend::AdvanceTo(int64_t ns, machine::WaitKind kind) {
  WaitWhilePaused();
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
  while (RealNow() < ns) {
    if (WaitForInput(ns)) break;
    WaitWhilePaused();
  }
  machine::SetNow(ns);
}

void WindowBackend::Poll() {
  WaitWhilePaused();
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

void WindowBackend::WaitForKey() {
  WaitWhilePaused();
  pollsSinceWait_ = 0;
  displayWritesInARow_ = 0;
  PublishIfChanged();
  ApplyInputs();
  const int64_t giveBack = RealNow() + kKeyWaitStepNs;
  while (machine::KeysBuffered() == 0 && RealNow() < giveBack) {
    if (WaitForInput(giveBack)) break;  // back to ReadKey, which acts on it
    if (IsPaused()) break;                // ReadKey comes back and waits
  }
  machine::SetNow(RealNow());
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

bool WindowBackend::WaitForInput(int64_t until) {
  if (const std::optional<int64_t> due = heldBack_.NextDue()) until = std::min(until, *due);
  bool close;
  {
    std::unique_lock lock(mailbox_.mutex);
    mailbox_.inputArrived.wait_until(lock, RealMoment(until),
                                    [&] { return !mailbox_.inputs.empty() || mailbox_.closeSeen || mailbox_.paused; });
    close = mailbox_.closeSeen;
    mailbox_.closeSeen = false;
  }
  ApplyInputs();
  return close;
}

void WindowBackend::ApplyInputs() {
  {
    std::lock_guard lock(mailbox_.mutex);
    for (const InputEvent& input : mailbox_.inputs) heldBack_.Push(input);
    mailbox_.inputs.clear();
  }
  while (const std::optional<InputEvent> input = heldBack_.Take(RealNow())) Apply(*input);
}

void WindowBackend::Apply(const InputEvent& input) {
  switch (input.kind) {
    case InputEvent::Kind::kPress:
      machine::KeyPress(input.scanCode, input.charCode);
      break;
    case InputEvent::Kind::kLatch:
      machine::KeyLatch(input.scanCode);
      break;
    case InputEvent::Kind::kRelease:
      machine::KeyRelease(input.scanCode);
      break;
    case InputEvent::Kind::kTyped:
      machine::KeyTyped(input.charCode);
      break;
    case InputEvent::Kind::kMotion:
      machine::MouseMotion(input.dx, input.dy);
      break;
    case InputEvent::Kind::kMoveTo:
      machine::MouseMoveTo(input.dx, input.dy);
      break;
    case InputEvent::Kind::kButton:
      machine::MouseButton(input.button, input.down);
      break;
    case InputEvent::Kind::kScreenshot: {
      std::string error;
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
      break;
    }
  }
}

void WindowBackend::PublishIfChanged() {
  machine::ScreenState screen = machine::CurrentScreen();
  if (screen == published_) return;
  published_ = std::move(screen);

  Frame frame;
  frame.picture = machine::RenderScreen();
  DacToArgb(published_.dac.data(), frame.palette.data());
  frame.text = published_.IsText();
  frame.columns = published_.columns;
  frame.cursorColumn = published_.cursorColumn;
  frame.cursorRow = published_.cursorRow;
  if (frame.text && frame.cursorRow >= 0 && frame.cursorRow < machine::kTextRows && frame.cursorColumn >= 0 &&
      frame.cursorColumn < frame.columns) {
    const uint8_t attribute = published_.memory[2 * static_cast<size_t>(frame.cursorRow * frame.columns + frame.cursorColumn) + 1];
    frame.cursorColour = frame.palette[machine::TextColourDacIndex(attribute & 0x0F)];
  }
  bool wasEmpty;
  {
    std::lock_guard lock(mailbox_.mutex);
    wasEmpty = !mailbox_.frame.has_value();
    mailbox_.frame = std::move(frame);  // a frame not yet shown is dropped
  }
  if (wasEmpty) WakeWindowThread(mailbox_);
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

bool Start(const machine::Settings& settings, std::string& error) {
  StartRealTime();
  // The program's start has checked them already (a bad one is exit 64).
  if (!theSettings && !ReadWindowSettings(error)) return false;
  WindowBackend& backend = TheBackend();
  if (!backend.Open(*theSettings, error)) return false;
  machine::Reset(settings, &backend);
  StartRealTime();
  return true;
}

}  // namespace sdl
