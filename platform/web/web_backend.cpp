// Real time in a page: every wait sleeps (ASYNCIFY), so the browser runs its
// event handlers, which only queue input for the program's next operation.
#include "platform/web/web_backend.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/input/host_input_schedule.h"
#include "platform/machine/input/input_event.h"
#include "platform/machine/replay/recorder.h"
#include "platform/machine/time/host_timing.h"
#include "platform/platform.h"
#include "platform/web/page_input.h"
#include "platform/web/page_library.h"
#include "platform/web/page_notice.h"
#include "platform/web/page_presenter.h"
#include "platform/web/page_storage.h"
#include "platform/web/replay_checkpoints.h"

namespace web {

namespace {

using machine::InputEvent;

constexpr int64_t kMs = 1000000;
// Behind real time by more than this (a hidden tab, a slow machine), the
// emulated PC pauses for the difference instead of racing to catch up.
constexpr int64_t kMaxLagNs = 250 * kMs;
using machine::kPollNs;
// A loop of polls sleeps once the clock is ahead of real time by this much.
constexpr int64_t kAheadOfRealTimeNs = 1 * kMs;
// Polls in a row with no sleep (a machine slower than the clock): the page
// must still get a turn.
constexpr int kPollsBeforeYield = 200;
// A seek lets the page run this often (its ms).
constexpr double kSeekYieldMs = 50;
// A seek forward goes on from a checkpoint rather than in place when that
// is this much further on (running it costs more than bringing it back).
constexpr int64_t kRestoreAheadNs = int64_t{10} * 1000000000;

// What the canvas shows: the screen, and the blinking cursor's phase.
struct Shown {
  uint64_t version = 0;
  bool text = false;
  bool cursorOn = false;
  bool valid = false;
};

class WebBackend final : public machine::Backend, PageInput::Owner {
 public:
  void Begin() {
    anchorMs_ = emscripten_get_now();
    anchorNs_ = 0;
    polls_ = 0;
    shown_ = Shown{};
    input_.Listen(true);
  }

  // A watched replay: its input instead of the page's, at its instants.
  // From `fromNs` on (t=): run there without presenting, then at real time.
  void Watch(std::vector<InputEvent> events, int64_t fromNs) {
    lengthNs_ = events.empty() ? 0 : events.back().atNs;
    schedule_.Play(std::move(events));
    watching_ = true;
    input_.Listen(false);
    machine::SetLevelObserver([] { vuro_watch_mark(0, static_cast<double>(machine::Now()) / kMs); });
    machine::SetSignatureObserver(
        [](std::string_view, int32_t) { vuro_watch_mark(1, static_cast<double>(machine::Now()) / kMs); });
    if (fromNs > 0) SeekTo(fromNs);
    vuro_watch_ready(static_cast<double>(lengthNs_) / kMs);
    if (schedule_.Empty()) vuro_replay_over();
  }

  // ------------------------------------------------- the watcher's controls
  // The moment the watcher is at: where a seek goes, else the watcher's
  // clock, within the replay.
  int64_t MomentNs() const {
    if (restoreNs_ >= 0) return restoreNs_;
    if (Seeking()) return seekNs_;
    return std::clamp(std::max(RealNs(), machine::Now()), int64_t{0}, std::max(lengthNs_, machine::Now()));
  }

  // The game runs on to `ns` without presenting, in place or from the
  // last checkpoint before it (an earlier moment, or one far on). False
  // when the program has ended or no checkpoint is before an earlier
  // moment: the page starts it again.
  bool SeekTo(int64_t ns) {
    if (ended_) return false;
    // Past the end: the last frame, paused, as the window shows it.
    if (ns > lengthNs_) {
      ns = std::max(lengthNs_, machine::Now());
      SetPaused(true);
    }
    const int64_t checkpoint = CheckpointBefore(ns);
    if (ns < machine::Now() && checkpoint < 0) return false;
    if (ns < machine::Now() || checkpoint > machine::Now() + kRestoreAheadNs) {
      restoreNs_ = ns;
    } else {
      restoreNs_ = -1;
      seekNs_ = ns;
    }
    seekYieldMs_ = emscripten_get_now();
    vuro_wake();
    return true;
  }

  void SetPaused(bool paused) {
    if (paused == paused_) return;
    Reanchor();
    paused_ = paused;
    // Paused, the watcher's moment is shown: the game's screen now, or,
    // when the game is behind it (a busy page), once it has run there.
    if (paused && watching_ && !Seeking() && restoreNs_ < 0) {
      if (machine::Now() < anchorNs_) {
        seekNs_ = anchorNs_;
        seekYieldMs_ = emscripten_get_now();
      } else {
        PresentIfChanged();
      }
    }
    vuro_wake();
  }

  void SetSpeed(double speed) {
    Reanchor();
    speed_ = std::clamp(speed, 0.25, 16.0);
    vuro_wake();
  }

  bool Paused() const { return paused_; }
  bool SeekingNow() const { return Seeking() || restoreNs_ >= 0; }

  void AdvanceTo(int64_t ns, machine::WaitKind kind) override {
    polls_ = 0;
    WatchPoint();
    // The screen at the moment sought is the one as the wait that spans it
    // begins, amid the game's drawing too (a page copy's wait).
    if (Seeking() && ns < seekNs_) return SkipTo(ns);
    const bool sought = Seeking();
    if (sought) EndSeek();
    FollowRealTime();
    if (sought || kind != machine::WaitKind::kDisplayWrite) PresentIfChanged();
    // A page copy alone need not sleep: the next wait does, unless the
    // copies run far ahead. Paused, none runs past the moment shown.
    const int64_t slack = kind == machine::WaitKind::kDisplayWrite && !paused_ ? 20 * kMs : 0;
    for (;;) {
      ScheduleHostInput(machine::ProgramState::kRunning);
      const int64_t real = RealNs();
      ApplyUntil(std::min(ns, real));
      if (ns - real <= slack) break;
      const int64_t until = std::min(ns, schedule_.NextAt().value_or(ns));
      if (watching_) {
        // Paused amid the game's drawing: the screen of the moment.
        if (paused_) PresentIfChanged();
        WatcherSleep(until - real);
        // A seek asked for while this wait slept.
        if (Seeking() && ns < seekNs_) return SkipTo(ns);
        if (Seeking()) EndSeek();
        continue;
      }
      // Whole milliseconds, rounded up: one wake a wait, not a second one
      // for the last fraction.
      emscripten_sleep(static_cast<unsigned>(std::max<int64_t>(1, (until - real + kMs - 1) / kMs)));
    }
    ApplyUntil(ns);
    if (ns > machine::Now()) machine::SetNow(ns);
  }

  void Poll() override {
    WatchPoint();
    if (Seeking()) {
      const int64_t target = machine::Now() + kPollNs;
      if (target < seekNs_) return SkipTo(target);
      // The poll spans the moment: the screen is the moment's.
      ApplyUntil(seekNs_);
      EndSeek();
      PresentIfChanged();
    }
    // Paused, the clock stands at the watcher's moment: the poll waits.
    while (watching_ && paused_ && !Seeking() && machine::Now() + kPollNs > RealNs()) {
      PresentIfChanged();
      WatcherSleep(0);
    }
    if (Seeking()) return Poll();  // a seek asked for meanwhile
    FollowRealTime();
    ScheduleHostInput(machine::ProgramState::kRunning);
    const int64_t target = machine::Now() + kPollNs;
    ApplyUntil(target);
    machine::SetNow(target);
    const int64_t ahead = target - RealNs();
    if (ahead > kAheadOfRealTimeNs || (paused_ && ahead > 0) || ++polls_ >= kPollsBeforeYield) {
      polls_ = 0;
      PresentIfChanged();
      if (watching_) WatcherSleep(std::max<int64_t>(0, ahead / kMs * kMs));
      else
        emscripten_sleep(static_cast<unsigned>(std::max<int64_t>(0, ahead / kMs)));
    }
  }

  // As headless: the clock moves from input to input until a key is in the
  // buffer; between them the page sleeps until real time gets there, a
  // key, the cursor's blink or a held input's release, and nothing runs in
  // between. The time waited is the PC's time too, as in the window: no
  // stall here, and a key comes at real time (host_input_schedule.h).
  void WaitForKey() override {
    polls_ = 0;
    while (machine::KeysBuffered() == 0) {
      WatchPoint();
      if (Seeking()) {
        const std::optional<int64_t> next = schedule_.NextAt();
        if (next && *next <= seekNs_) {
          ApplyUntil(*next);
          SeekYield();
          continue;
        }
        EndSeek();  // the key comes after the moment, or never (the end)
      }
      const int64_t real = RealNs();
      ScheduleHostInput(machine::ProgramState::kAwaitingKey);
      const std::optional<int64_t> next = schedule_.NextAt();
      if (next && *next <= real) {
        ApplyUntil(*next);
        continue;
      }
      PresentIfChanged();
      int64_t until = NextChangeMs();
      if (next) {
        const int64_t front = std::max<int64_t>(1, (*next - real + kMs - 1) / kMs);
        until = until < 0 ? front : std::min(until, front);
      }
      // The watcher's clock: paused, nothing comes by itself but a notice's end.
      if (watching_ && paused_) until = NoticeDueMs();
      else if (watching_ && until > 0)
        until = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(until / speed_)));
      vuro_sleep_until_input(static_cast<double>(until));
      if (restoreNs_ >= 0) RestoreNow();
    }
  }

  bool PersistFiles() override { return PersistStoredFiles(); }
  bool FilesUnshared() const override { return true; }
  uint16_t LockFile(const std::string& path) override { return LockStoredFile(path); }
  void UnlockFile(const std::string& path) override { UnlockStoredFile(path); }

  void MouseRead() override { lastMouseReadNs_ = machine::Now(); }

  void TypingWanted(bool wanted) override { input_.TypingWanted(wanted); }

  void Shutdown() override {
    ended_ = true;
    seekNs_ = -1;
    restoreNs_ = -1;
    if (watching_) DropCheckpoints();
    input_.TypingWanted(false);
    UnlockAllStoredFiles();
    Present(true);
    input_.ReleasePointer();
    input_.Listen(false);
    vuro_program_ended();
  }

  void Present(bool always) {
    if (Seeking() && !always) return;
    Shown now;
    now.version = machine::ScreenVersion();
    now.text = machine::Mode() != kGraphicsMode;
    now.cursorOn = now.text && CursorOnNow();
    now.valid = true;
    // The notice over the picture changes by itself too.
    if (!always && shown_.valid && now.cursorOn == shown_.cursorOn && now.version == shown_.version) {
      PresentNotice(canvas_.Width(), canvas_.Height());
      return;
    }
    // The text modes leave the mouse free, as the window does.
    if (now.text && shown_.valid && !shown_.text) input_.ReleasePointer();
    shown_ = now;
    if (always) canvas_.Forget();
    Draw();
    PresentNotice(canvas_.Width(), canvas_.Height());
    vuro_frame_shown(static_cast<double>(machine::Now()));
  }

  // The screen as a whole present would draw it, when the canvas was last
  // given this very screen; false when it has changed since.
  bool OfferWholePicture() {
    if (!shown_.valid || machine::ScreenVersion() != shown_.version) return false;
    const bool text = machine::Mode() != kGraphicsMode;
    if (text != shown_.text || (text && CursorOnNow() != shown_.cursorOn)) return false;
    const machine::Picture picture = machine::RenderScreen(shown_.cursorOn);
    const std::vector<uint8_t> rgba = WholeRgba(picture, machine::Colours(machine::Dac()));
    vuro_offer_whole_picture(rgba.data(), picture.width, picture.height);
    return true;
  }

  // ------------------------------------------------------ PageInput::Owner
  // Input for the program, at the real time it came, which a sleep for
  // input wakes up for; motion alone ends no wait, and the next one takes it.
  void Queue(const InputEvent& input) override {
    schedule_.Push(input, RealNs());
    if (input.kind != InputEvent::Kind::kMotion && input.kind != InputEvent::Kind::kMoveTo) vuro_wake();
  }

  bool Aiming() const override {
    return machine::Mode() == kGraphicsMode && machine::StillAiming(lastMouseReadNs_, machine::Now());
  }

  bool GraphicsShown() const override { return shown_.valid && !shown_.text; }

 private:
  // While a key is awaited the clock stands still; the cursor blinks on.
  bool CursorOnNow() const { return machine::CursorPhaseOn(std::max(machine::Now(), RealNs())); }

  // Real time as the emulated PC follows it: from the anchor on, at the
  // watcher's speed (1 when playing); standing while paused.
  int64_t RealNs() const {
    if (paused_) return anchorNs_;
    return anchorNs_ + static_cast<int64_t>((emscripten_get_now() - anchorMs_) * 1e6 * speed_);
  }

  void Reanchor() {
    anchorNs_ = RealNs();
    anchorMs_ = emscripten_get_now();
  }

  // After a stall real time counts from where the emulated clock is.
  void FollowRealTime() {
    const int64_t real = RealNs();
    if (real - machine::Now() > kMaxLagNs) anchorNs_ -= real - machine::Now();
  }

  bool Seeking() const { return seekNs_ >= 0; }

  // Seeking: the wait ends at once, its input applied on the way.
  void SkipTo(int64_t ns) {
    ApplyUntil(ns);
    if (ns > machine::Now()) machine::SetNow(ns);
    SeekYield();
  }

  // The page keeps its turn while a seek runs (a click, a redraw).
  void SeekYield() {
    const double now = emscripten_get_now();
    if (now - seekYieldMs_ < kSeekYieldMs) return;
    seekYieldMs_ = now;
    emscripten_sleep(0);
    if (restoreNs_ >= 0) RestoreNow();
  }

  // At the moment sought the watcher's clock stands there.
  void EndSeek() {
    anchorNs_ = std::max(seekNs_, machine::Now());
    anchorMs_ = emscripten_get_now();
    seekNs_ = -1;
  }

  // Sleeps for `ns` of the watcher's clock, or until a control wakes it;
  // paused, until a control does.
  void WatcherSleep(int64_t ns) {
    if (paused_) vuro_sleep_until_input(static_cast<double>(NoticeDueMs()));
    else
      vuro_sleep_until_input(std::max(0.0, std::ceil(static_cast<double>(ns) / kMs / speed_)));
    if (restoreNs_ >= 0) RestoreNow();
  }

  // Where a watched run may be taken as a checkpoint, or a seek asked for
  // meanwhile go back to one.
  void WatchPoint() {
    if (!watching_) return;
    if (restoreNs_ >= 0) RestoreNow();
    Resumed resumed;
    if (CheckpointHere(machine::Now(), resumed)) Resume(resumed);
  }

  // The last checkpoint before the moment in place of this run; without
  // one (an earlier moment), the page again at t= of it.
  void RestoreNow() {
    const int64_t target = restoreNs_;
    restoreNs_ = -1;
    RestoreCheckpoint(target, paused_, speed_);
    if (target >= machine::Now()) {
      seekNs_ = target;
      return;
    }
    vuro_watch_reload(static_cast<double>(target) / kMs);
    paused_ = true;
  }

  // A checkpoint came back: its run goes on to the moment the watcher
  // wants, as the watcher wants it, onto a canvas that shows another run's
  // picture.
  void Resume(const Resumed& resumed) {
    restoreNs_ = -1;
    seekNs_ = std::max(resumed.targetNs, machine::Now());
    seekYieldMs_ = emscripten_get_now();
    paused_ = resumed.paused;
    speed_ = resumed.speed;
    shown_ = Shown{};
    canvas_.Forget();
  }

  // The page's input gets its emulated instant (host_input_schedule.h). A
  // watched replay takes none.
  void ScheduleHostInput(machine::ProgramState state) {
    if (watching_) return;
    input_.ReadPads();
    schedule_.Settle(machine::Now(), state);
  }

  // Each input at its own instant.
  void ApplyUntil(int64_t ns) {
    if (schedule_.DeliverUntil(ns) > 0 && watching_ && schedule_.Empty()) vuro_replay_over();
  }


  // Milliseconds until the screen or the input changes by itself: the text
  // cursor's next phase (which follows real time while a key is awaited),
  // a held input's release, a pad's next reading; -1 when nothing will.
  int64_t NextChangeMs() const {
    const int64_t now = std::max(machine::Now(), RealNs());
    int64_t due = -1;
    const auto atLeast = [&due, now](int64_t ns) {
      const int64_t ms = std::max<int64_t>(1, (ns - now + kMs - 1) / kMs);
      due = due < 0 ? ms : std::min(due, ms);
    };
    if (machine::Mode() != kGraphicsMode && machine::CurrentTextCursor().row >= 0)
      atLeast((now / machine::kCursorPhaseNs + 1) * machine::kCursorPhaseNs);
    if (const std::optional<int64_t> next = schedule_.NextPushedDue()) atLeast(*next);
    // The Gamepad API has no events for buttons: with a pad, sleeps end in
    // time for its next reading.
    if (input_.PadsSeen()) atLeast(now + static_cast<int64_t>(PageInput::kPadReadMs) * kMs);
    if (const int64_t notice = NoticeDueMs(); notice >= 0) due = due < 0 ? notice : std::min(due, notice);
    return due;
  }

  void PresentIfChanged() { Present(false); }


  // Only the changed rectangle reaches the canvas: in a level most of the
  // picture (the backdrop) stays, at a text screen all but the cursor.
  void Draw() {
    if (shown_.text) {
      // The cursor's blink alone leaves the text as it was: drawn again only
      // when the screen changed.
      if (textVersion_ != shown_.version || text_.pixels.empty()) {
        text_ = machine::RenderScreen();
        textVersion_ = shown_.version;
      }
      picture_ = text_;
      if (shown_.cursorOn) machine::DrawTextCursor(picture_, machine::CurrentTextCursor());
    } else {
      picture_ = machine::RenderScreen();
      text_.pixels.clear();
    }
    const Region changed = canvas_.Update(picture_, machine::Colours(machine::Dac()));
    if (changed.Empty()) return;
    vuro_present(canvas_.Rgba(), canvas_.Width(), canvas_.Height(), changed.x, changed.y, changed.width,
                 changed.height);
  }

  double anchorMs_ = 0;   // real time at the anchor, in the page's ms
  int64_t anchorNs_ = 0;  // the emulated PC's real time there
  double speed_ = 1;
  bool paused_ = false;
  int64_t seekNs_ = -1;     // the moment a seek runs to; -1: none
  int64_t restoreNs_ = -1;  // the moment of a seek that goes from a checkpoint; -1: none
  double seekYieldMs_ = 0;
  int64_t lengthNs_ = 0;
  bool ended_ = false;
  int polls_ = 0;
  Shown shown_;
  PagePicture canvas_;
  machine::Picture picture_, text_;
  uint64_t textVersion_ = 0;
  machine::HostInputSchedule schedule_;
  bool watching_ = false;
  int64_t lastMouseReadNs_ = -1;
  PageInput input_{*this};
};

WebBackend& TheBackend() {
  static WebBackend backend;
  return backend;
}


}  // namespace

void Start(const machine::Settings& settings) {
  WebBackend& backend = TheBackend();
  machine::Reset(settings, &backend);
  backend.Begin();
}

void PresentNow() { TheBackend().Present(true); }

void Watch(std::vector<machine::InputEvent> events, int64_t fromNs) { TheBackend().Watch(std::move(events), fromNs); }

}  // namespace web

extern "C" {

EMSCRIPTEN_KEEPALIVE int vuro_whole_picture() { return web::TheBackend().OfferWholePicture() ? 1 : 0; }

// The page's watching controls (page.js), between the program's steps.
EMSCRIPTEN_KEEPALIVE double vuro_watch_moment_ms() { return static_cast<double>(web::TheBackend().MomentNs()) / 1e6; }
EMSCRIPTEN_KEEPALIVE int vuro_watch_seek(double ms) {
  return web::TheBackend().SeekTo(std::llround(std::max(0.0, ms) * 1e6)) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void vuro_watch_pause(int paused) { web::TheBackend().SetPaused(paused != 0); }
EMSCRIPTEN_KEEPALIVE int vuro_watch_seeking() { return web::TheBackend().SeekingNow() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int vuro_watch_paused() { return web::TheBackend().Paused() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void vuro_watch_speed(double speed) { web::TheBackend().SetSpeed(speed); }

}  // extern "C"
