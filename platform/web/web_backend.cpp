// Real time in a page: every wait sleeps (ASYNCIFY), so the browser runs its
// event handlers, which only queue input for the program's next operation.
#include "platform/web/web_backend.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "board/core/cp437.h"
#include "platform/machine/held_keys.h"
#include "platform/machine/host_timing.h"
#include "platform/machine/input_event.h"
#include "platform/machine/key_hold.h"
#include "platform/machine/pc_keys.h"
#include "platform/machine/recorder.h"
#include "platform/platform.h"
#include "platform/web/dom_keys.h"
#include "platform/web/pad_input.h"
#include "platform/web/page_notice.h"
#include "platform/web/page_presenter.h"
#include "platform/web/touch_input.h"

// ------------------------------------------------------------ the page
// The whole picture is in `rgba`; only the rectangle at x, y of w by h
// pixels changed since the last present, and only that is copied in.
EM_JS(void, vuro_present, (const uint8_t* rgba, int width, int height, int x, int y, int w, int h), {
  var canvas = document.getElementById("screen");
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  // The context and the picture's view on the program's memory are kept
  // from one present to the next; a new view when the memory grew (its old
  // buffer is gone) or the picture moved or changed its size.
  var kept = Module["vuroPresent"];
  if (!kept || kept.canvas !== canvas || kept.rgba !== rgba || kept.image.data.buffer !== HEAPU8.buffer ||
      kept.image.width !== width || kept.image.height !== height) {
    kept = Module["vuroPresent"] = {
      canvas: canvas, context: canvas.getContext("2d"), rgba: rgba,
      image: new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height)
    };
  }
  kept.context.putImageData(kept.image, 0, 0, x, y, w, h);
  Module["framesPresented"] = (Module["framesPresented"] || 0) + 1;
  Module["pixelsPresented"] = (Module["pixelsPresented"] || 0) + w * h;
});

// Sleeps `ms` milliseconds (none: until woken), or less when vuro_wake
// comes first. Declared an asynchronous import at the link. The program goes
// on from a timer, as after emscripten_sleep, so that an end of the program
// there is no unhandled rejection.
EM_JS(void, vuro_sleep_until_input, (double ms), {
  Asyncify.handleSleep(function (wakeUp) {
    var timer = 0;
    var go = function () {
      if (Module["vuroWake"] !== wake) return;
      Module["vuroWake"] = null;
      clearTimeout(timer);
      callUserCallback(wakeUp);
    };
    var wake = function () { setTimeout(go, 0); };
    Module["vuroWake"] = wake;
    if (ms >= 0) timer = setTimeout(go, ms);
  });
});

// From an event handler, which runs inside the program's code: the sleep
// ends from a timer of its own.
EM_JS(void, vuro_wake, (), {
  if (Module["vuroWake"]) Module["vuroWake"]();
});

// The picture a whole present would show now, for the page's tests to
// hold the canvas to: in Module.wholePicture.
EM_JS(void, vuro_offer_whole_picture, (const uint8_t* rgba, int width, int height), {
  Module["wholePicture"] = { width: width, height: height, rgba: HEAPU8.slice(rgba, rgba + width * height * 4) };
});

EM_JS(int, vuro_page_has_focus, (), {
  return document.hasFocus() && document.visibilityState === "visible" ? 1 : 0;
});

// The emulated instant of the screen on the canvas, in nanoseconds: the
// tests match it with the native program's screen of that instant.
EM_JS(void, vuro_frame_shown, (double ns), {
  Module["frameShownAtNs"] = ns;
});

// The watched replay's length, for the page's controls (page.js).
EM_JS(void, vuro_watch_ready, (double lengthMs), {
  if (Module["onWatchReady"]) Module["onWatchReady"](lengthMs);
});

// A level started or a signature was made at `ms` of a watched replay:
// a mark on the page's seek bar, a stop for Page Up and Page Down.
EM_JS(void, vuro_watch_mark, (int signature, double ms), {
  if (Module["onWatchMark"]) Module["onWatchMark"](signature ? "signature" : "level", ms);
});

EM_JS(void, vuro_replay_over, (), {
  if (Module["onReplayOver"]) Module["onReplayOver"]();
});

EM_JS(void, vuro_program_ended, (), {
  if (Module["onProgramEnd"]) Module["onProgramEnd"]();
});

// The game folder's changes into the browser's storage (pre.js); 1 when
// they got there.
EM_ASYNC_JS(int, vuro_sync_files, (), {
  return (await Module["vuroStorage"].flush()) ? 1 : 0;
});

// The lock all tabs honour, with the stored file brought into the folder.
EM_ASYNC_JS(int, vuro_lock_file, (const char* path), {
  return await Module["vuroStorage"].lock(UTF8ToString(path));
});

EM_JS(void, vuro_unlock_file, (const char* path), {
  Module["vuroStorage"].unlock(UTF8ToString(path));
});

EM_JS(void, vuro_unlock_all_files, (), {
  Module["vuroStorage"].unlockAll();
});

// The page brings up the device's keyboard for the signature (touch.js).
EM_JS(void, vuro_typing_wanted, (int wanted), {
  if (Module["onTypingWanted"]) Module["onTypingWanted"](wanted !== 0);
});

// The gamepads of the standard mapping, merged: into `out` the eight buttons
// in machine::PadButton's order, then the left stick and the right trigger
// in SDL's axis range. Returns how many pads there are.
EM_JS(int, vuro_read_pads, (int32_t* out), {
  var pads = navigator.getGamepads ? navigator.getGamepads() : [];
  var buttons = [0, 1, 8, 9, 12, 13, 14, 15];  // A, B, Back, Start, the D-pad's up, down, left, right
  var held = [0, 0, 0, 0, 0, 0, 0, 0], x = 0, y = 0, trigger = 0, found = 0;
  for (var i = 0; pads && i < pads.length; i++) {
    var pad = pads[i];
    if (!pad || !pad.connected || pad.mapping !== "standard") continue;
    found++;
    for (var k = 0; k < buttons.length; k++) {
      var button = pad.buttons[buttons[k]];
      if (button && button.pressed) held[k] = 1;
    }
    var px = pad.axes[0] || 0, py = pad.axes[1] || 0;
    if (px * px + py * py > x * x + y * y) { x = px; y = py; }
    if (pad.buttons[7] && pad.buttons[7].value > trigger) trigger = pad.buttons[7].value;
  }
  var at = out >> 2;
  for (var b = 0; b < 8; b++) HEAP32[at + b] = held[b];
  var axis = function (v) { return Math.max(-32768, Math.min(32767, Math.round(v * 32767))); };
  HEAP32[at + 8] = axis(x);
  HEAP32[at + 9] = axis(y);
  HEAP32[at + 10] = axis(trigger);
  return found;
});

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
// The first whole millisecond after `ns`: the instant page input arrives,
// so that a replay written from it is exact.
int64_t NextWholeMs(int64_t ns) { return (ns / kMs + 1) * kMs; }
// The lock lost with no Esc key seen this close to it was the browser
// taking Esc for itself.
constexpr double kEscapeWindowMs = 500;
// A seek lets the page run this often (its ms).
constexpr double kSeekYieldMs = 50;

constexpr uint8_t kScanEscape = 0x01;
using machine::kAimingGoneNs;
// Pads are read this often (real time) while the program runs.
constexpr double kPadReadMs = 8;
// Browsers follow a touch with mouse events of their own; those near a
// touch are the finger's, already taken.
constexpr double kTouchMouseMs = 1000;

// What the canvas shows: the screen, and the blinking cursor's phase.
struct Shown {
  uint64_t version = 0;
  bool text = false;
  bool cursorOn = false;
  bool valid = false;
};

class WebBackend final : public machine::Backend {
 public:
  void Begin() {
    anchorMs_ = emscripten_get_now();
    anchorNs_ = 0;
    polls_ = 0;
    shown_ = Shown{};
    ListenToPage(true);
  }

  // A watched replay: its input instead of the page's, at its instants.
  // From `fromNs` on (t=): run there without presenting, then at real time.
  void Watch(std::vector<InputEvent> events, int64_t fromNs) {
    lengthNs_ = events.empty() ? 0 : events.back().atNs;
    scheduled_.assign(std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    watching_ = true;
    ListenToPage(false);
    machine::SetLevelObserver([] { vuro_watch_mark(0, static_cast<double>(machine::Now()) / kMs); });
    machine::SetSignatureObserver(
        [](std::string_view, int32_t) { vuro_watch_mark(1, static_cast<double>(machine::Now()) / kMs); });
    if (fromNs > 0) SeekTo(fromNs);
    vuro_watch_ready(static_cast<double>(lengthNs_) / kMs);
    if (scheduled_.empty()) vuro_replay_over();
  }

  // ------------------------------------------------- the watcher's controls
  // The moment the watcher is at: where a seek goes, else the watcher's
  // clock, within the replay.
  int64_t MomentNs() const {
    if (Seeking()) return seekNs_;
    return std::clamp(std::max(RealNs(), machine::Now()), int64_t{0}, std::max(lengthNs_, machine::Now()));
  }

  // Forward only: the game runs on to `ns` without presenting. False for
  // an earlier moment (or an ended program): the page starts it again.
  bool SeekTo(int64_t ns) {
    if (ended_ || ns < machine::Now()) return false;
    // Past the end: the last frame, paused, as the window shows it.
    if (ns > lengthNs_) {
      ns = std::max(lengthNs_, machine::Now());
      SetPaused(true);
    }
    seekNs_ = ns;
    seekYieldMs_ = emscripten_get_now();
    vuro_wake();
    return true;
  }

  void SetPaused(bool paused) {
    if (paused == paused_) return;
    Reanchor();
    paused_ = paused;
    vuro_wake();
  }

  void SetSpeed(double speed) {
    Reanchor();
    speed_ = std::clamp(speed, 0.25, 16.0);
    vuro_wake();
  }

  bool Paused() const { return paused_; }
  bool SeekingNow() const { return Seeking(); }

  void AdvanceTo(int64_t ns, machine::WaitKind kind) override {
    polls_ = 0;
    // The frame straight play shows at the moment sought is the one it
    // presents as the wait that spans it begins.
    if (Seeking() && !(kind != machine::WaitKind::kDisplayWrite && ns >= seekNs_)) return SkipTo(ns);
    if (Seeking()) EndSeek();
    FollowRealTime();
    if (kind != machine::WaitKind::kDisplayWrite) PresentIfChanged();
    // A page copy alone need not sleep: the next wait does, unless the
    // copies run far ahead.
    const int64_t slack = kind == machine::WaitKind::kDisplayWrite ? 20 * kMs : 0;
    for (;;) {
      ScheduleHostInput(machine::Now());
      const int64_t real = RealNs();
      ApplyUntil(std::min(ns, real));
      if (ns - real <= slack) break;
      int64_t until = ns;
      if (!scheduled_.empty()) until = std::min(until, scheduled_.front().atNs);
      if (watching_) {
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
    if (Seeking()) {
      const int64_t target = machine::Now() + kPollNs;
      SkipTo(target);
      if (target < seekNs_) return;
      EndSeek();
      PresentIfChanged();
      return;
    }
    FollowRealTime();
    ScheduleHostInput(machine::Now());
    const int64_t target = machine::Now() + kPollNs;
    ApplyUntil(target);
    machine::SetNow(target);
    const int64_t ahead = target - RealNs();
    if (ahead > kAheadOfRealTimeNs || ++polls_ >= kPollsBeforeYield) {
      polls_ = 0;
      PresentIfChanged();
      if (watching_) WatcherSleep(std::max<int64_t>(0, ahead / kMs * kMs));
      else emscripten_sleep(static_cast<unsigned>(std::max<int64_t>(0, ahead / kMs)));
    }
  }

  // As headless: the clock moves from input to input until a key is in the
  // buffer; between them the page sleeps until real time gets there, a
  // key, the cursor's blink or a held input's release, and nothing runs in
  // between. The time waited is the PC's time too, as in the window: no
  // stall here, and a key comes at real time. In the waits and polls input
  // comes right after the clock instead: a page behind real time (a busy
  // machine) shows an older frame, and the player aims at that one.
  void WaitForKey() override {
    polls_ = 0;
    while (machine::KeysBuffered() == 0) {
      if (Seeking()) {
        if (!scheduled_.empty() && scheduled_.front().atNs <= seekNs_) {
          ApplyUntil(scheduled_.front().atNs);
          SeekYield();
          continue;
        }
        EndSeek();  // the key comes after the moment, or never (the end)
      }
      const int64_t real = RealNs();
      ScheduleHostInput(std::max(machine::Now(), real));
      if (!scheduled_.empty() && scheduled_.front().atNs <= real) {
        ApplyUntil(scheduled_.front().atNs);
        continue;
      }
      PresentIfChanged();
      int64_t until = NextChangeMs();
      if (!scheduled_.empty()) {
        const int64_t front = std::max<int64_t>(1, (scheduled_.front().atNs - real + kMs - 1) / kMs);
        until = until < 0 ? front : std::min(until, front);
      }
      // The watcher's clock: paused, nothing comes by itself but a notice's end.
      if (watching_ && paused_) until = NoticeDueMs();
      else if (watching_ && until > 0) until = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(until / speed_)));
      vuro_sleep_until_input(static_cast<double>(until));
    }
  }

  bool PersistFiles() override {
    const bool saved = vuro_sync_files() != 0;
    // Go on from a timer, not from the flush's promise: an end of the
    // program there would be an unhandled rejection in the page.
    emscripten_sleep(0);
    return saved;
  }

  bool FilesUnshared() const override { return true; }

  uint16_t LockFile(const std::string& path) override {
    const int error = vuro_lock_file(path.c_str());
    emscripten_sleep(0);  // on from a timer, as after a flush
    return static_cast<uint16_t>(error);
  }

  void UnlockFile(const std::string& path) override { vuro_unlock_file(path.c_str()); }

  void MouseRead() override { lastMouseReadNs_ = machine::Now(); }

  void TypingWanted(bool wanted) override { vuro_typing_wanted(wanted ? 1 : 0); }

  void Shutdown() override {
    ended_ = true;
    seekNs_ = -1;
    vuro_typing_wanted(0);
    vuro_unlock_all_files();
    Present(true);
    ReleasePointer();
    ListenToPage(false);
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
    if (now.text && shown_.valid && !shown_.text) ReleasePointer();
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

  // ---------------------------------------------------------- page events
  bool OnKey(bool down, const EmscriptenKeyboardEvent& event) {
    const std::string_view code(event.code);
    if (code == "CapsLock" && down && !event.repeat) capsLock_ = !capsLock_;
    if (code == "NumLock" && down && !event.repeat) numLock_ = !numLock_;
    const std::optional<machine::PcKey> key = PcKeyForCode(code);
    // The character the player's layout types, as the window takes it; a
    // DOM key name ("Enter", "Shift") is longer than one character.
    const std::string_view text(event.key);
    const bool typesText = !event.ctrlKey && !event.altKey && !event.metaKey && !text.empty() &&
                           (text.size() == 1 || static_cast<uint8_t>(text[0]) >= 0xC0);
    if (!key) {
      // A layout's own key: its character with no make code of its own.
      if (!down || !typesText) return false;
      const std::optional<uint8_t> typed = board::cp437::TypedByte(text);
      if (typed) Queue(InputEvent::Typed(*typed));
      return typed.has_value();
    }
    // Meta with a key is the browser's or the desktop's.
    if (event.metaKey) return false;
    if (key->scanCode == kScanEscape) {
      const double now = emscripten_get_now();
      if (down && !event.repeat) {
        if (now - syntheticEscapeMs_ < kEscapeWindowMs) {
          swallowEscapeRelease_ = true;  // already given when the lock went
          return true;
        }
        realEscapeMs_ = now;
      }
      if (!down && swallowEscapeRelease_) {
        swallowEscapeRelease_ = false;
        return true;
      }
    }
    if (!down) {
      if (keysDown_.Release(key->scanCode)) Queue(InputEvent::Release(key->scanCode));
      return true;
    }
    machine::KeyModifiers held;
    held.shift = event.shiftKey;
    held.ctrl = event.ctrlKey;
    held.alt = event.altKey;
    held.capsLock = capsLock_;
    held.numLock = numLock_;
    std::optional<uint8_t> character = machine::BiosCharacterFor(*key, held);
    // A printable key types what the layout says; a character the code page
    // lacks types nothing, and the key still reaches port 60h.
    if (key->group == machine::KeyGroup::kMain && character && *character >= 0x20 && *character != 0x7F && typesText)
      character = board::cp437::TypedByte(text);
    keysDown_.Press(key->scanCode);
    Queue(character ? InputEvent::Press(key->scanCode, *character) : InputEvent::Latch(key->scanCode));
    return true;
  }

  bool OnMouseDown(const EmscriptenMouseEvent& event) {
    // A finger asks for no pointer lock; its mouse events are no clicks.
    if (emscripten_get_now() - lastTouchMs_ < kTouchMouseMs) return true;
    if (!locked_) {
      // The click that captures the mouse does not fire.
      if (shown_.valid && !shown_.text) emscripten_request_pointerlock("#screen", EM_TRUE);
      return true;
    }
    const int button = event.button == 0 ? 0 : event.button == 2 ? 1 : -1;
    if (button < 0) return false;
    buttonsDown_[button] = true;
    Queue(InputEvent::Button(button, true));
    return true;
  }

  bool OnMouseUp(const EmscriptenMouseEvent& event) {
    const int button = event.button == 0 ? 0 : event.button == 2 ? 1 : -1;
    if (button < 0 || !buttonsDown_[button]) return false;
    buttonsDown_[button] = false;
    Queue(InputEvent::Button(button, false));
    return true;
  }

  bool OnMouseMove(const EmscriptenMouseEvent& event) {
    if (!locked_) return false;
    if (event.movementX != 0 || event.movementY != 0)
      Queue(InputEvent::Motion(static_cast<int32_t>(event.movementX), static_cast<int32_t>(event.movementY)));
    return true;
  }

  void OnPointerLock(bool active) {
    const bool lost = locked_ && !active;
    locked_ = active;
    if (!lost) return;
    ReleaseButtons();
    const double now = emscripten_get_now();
    // Browsers take Esc to end a pointer lock: the player meant the game's.
    if (!releasingPointer_ && vuro_page_has_focus() && now - realEscapeMs_ > kEscapeWindowMs) {
      Queue(InputEvent::Press(kScanEscape, 27));
      Queue(InputEvent::Release(kScanEscape));
      syntheticEscapeMs_ = now;
    }
    releasingPointer_ = false;
  }

  // A finger on the picture (touch_input.h); `type` is start, move or end.
  bool OnTouch(int type, const EmscriptenTouchEvent& event) {
    lastTouchMs_ = emscripten_get_now();
    double width = 0, height = 0;
    emscripten_get_element_css_size("#screen", &width, &height);
    const TouchScreen screen = machine::Mode() != kGraphicsMode ? TouchScreen::kText
                               : Aiming()                       ? TouchScreen::kAiming
                                                                : TouchScreen::kOther;
    std::vector<InputEvent> out;
    for (int i = 0; i < event.numTouches; ++i) {
      const EmscriptenTouchPoint& point = event.touches[i];
      if (!point.isChanged) continue;
      const TouchSpot spot{double(point.targetX), double(point.targetY), width, height};
      if (type == EMSCRIPTEN_EVENT_TOUCHSTART) touch_.Start(point.identifier, spot, screen, out);
      else if (type == EMSCRIPTEN_EVENT_TOUCHMOVE) touch_.Move(point.identifier, spot, out);
      else touch_.End(point.identifier, out);
    }
    for (const InputEvent& input : out) Queue(input);
    return true;  // no scrolling, zooming or mouse events of the browser's
  }

  // Keys and buttons held when the page loses the focus are let go.
  void OnFocusLost() {
    for (const size_t scan : keysDown_.ReleaseAll()) Queue(InputEvent::Release(static_cast<uint8_t>(scan)));
    ReleaseButtons();
    std::vector<InputEvent> out;
    touch_.Release(out);
    pads_.Release(out);
    for (const InputEvent& input : out) Queue(input);
  }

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
    if (paused_) {
      vuro_sleep_until_input(static_cast<double>(NoticeDueMs()));
      return;
    }
    vuro_sleep_until_input(std::max(0.0, std::ceil(static_cast<double>(ns) / kMs / speed_)));
  }

  // The page's input gets its emulated instant: the first whole
  // millisecond after `from`, a release no earlier than its key's minimum
  // hold allows. A watched replay takes none.
  void ScheduleHostInput(int64_t from) {
    if (watching_) return;
    ReadPads();
    int64_t base = NextWholeMs(from);
    if (!scheduled_.empty()) base = std::max(base, scheduled_.back().atNs);
    while (const std::optional<int64_t> due = queue_.NextDue()) {
      const int64_t at = std::max(base, *due);
      InputEvent event = *queue_.Take(at);
      event.atNs = at;
      scheduled_.push_back(std::move(event));
      base = at;
    }
  }

  // Each input at its own instant; a replay's shots are the headless mode's.
  void ApplyUntil(int64_t ns) {
    while (!scheduled_.empty() && scheduled_.front().atNs <= ns) {
      const InputEvent event = std::move(scheduled_.front());
      scheduled_.pop_front();
      if (event.atNs > machine::Now()) machine::SetNow(event.atNs);
      machine::Apply(event);
      if (watching_ && scheduled_.empty()) vuro_replay_over();
    }
  }

  // Input for the program, which a sleep for input wakes up for; motion
  // alone ends no wait, and the next one takes it.
  void Queue(const InputEvent& input) {
    queue_.Push(input);
    if (input.kind != InputEvent::Kind::kMotion && input.kind != InputEvent::Kind::kMoveTo) vuro_wake();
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
    if (const std::optional<int64_t> next = queue_.NextDue()) atLeast(*next);
    // The Gamepad API has no events for buttons: with a pad, sleeps end in
    // time for its next reading.
    if (padsSeen_) atLeast(now + static_cast<int64_t>(kPadReadMs) * kMs);
    if (const int64_t notice = NoticeDueMs(); notice >= 0) due = due < 0 ? notice : std::min(due, notice);
    return due;
  }

  void PresentIfChanged() { Present(false); }

  bool Aiming() const {
    return machine::Mode() == kGraphicsMode && lastMouseReadNs_ >= 0 && machine::Now() - lastMouseReadNs_ < kAimingGoneNs;
  }

  // The Gamepad API has no events for buttons and sticks: it is read.
  void ReadPads() {
    const double now = emscripten_get_now();
    if (now - lastPadReadMs_ < kPadReadMs) return;
    lastPadReadMs_ = now;
    int32_t raw[11] = {};
    if (vuro_read_pads(raw) == 0 && !padsSeen_) return;
    padsSeen_ = true;  // from now on an unplugged pad's keys are let go
    PadReading reading;
    for (size_t b = 0; b < reading.buttons.size(); ++b) reading.buttons[b] = raw[b] != 0;
    reading.stickX = raw[8];
    reading.stickY = raw[9];
    reading.trigger = raw[10];
    const bool focused = vuro_page_has_focus() != 0;
    if (!focused) reading = PadReading{};
    std::vector<InputEvent> out;
    pads_.Update(reading, machine::Now(), Aiming(), out);
    for (const InputEvent& input : out) queue_.Push(input);
  }

  void ReleaseButtons() {
    for (int button = 0; button < 2; ++button)
      if (buttonsDown_[button]) {
        buttonsDown_[button] = false;
        Queue(InputEvent::Button(button, false));
      }
  }

  void ReleasePointer() {
    if (!locked_) return;
    releasingPointer_ = true;
    emscripten_exit_pointerlock();
  }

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

  void ListenToPage(bool listen);

  double anchorMs_ = 0;  // real time at the anchor, in the page's ms
  int64_t anchorNs_ = 0;  // the emulated PC's real time there
  double speed_ = 1;
  bool paused_ = false;
  int64_t seekNs_ = -1;  // the moment a seek runs to; -1: none
  double seekYieldMs_ = 0;
  int64_t lengthNs_ = 0;
  bool ended_ = false;
  int polls_ = 0;
  Shown shown_;
  PagePicture canvas_;
  machine::Picture picture_, text_;
  uint64_t textVersion_ = 0;
  machine::KeyHoldQueue queue_;
  std::deque<InputEvent> scheduled_;  // in time order
  bool watching_ = false;
  bool capsLock_ = false, numLock_ = true;
  bool locked_ = false, releasingPointer_ = false;
  bool buttonsDown_[2] = {false, false};
  machine::HeldKeys<256> keysDown_;  // by make code
  double realEscapeMs_ = -1e9, syntheticEscapeMs_ = -1e9;
  bool swallowEscapeRelease_ = false;
  int64_t lastMouseReadNs_ = -1;
  TouchInput touch_;
  double lastTouchMs_ = -1e9;
  PadInput pads_;
  double lastPadReadMs_ = -1e9;
  bool padsSeen_ = false;
};

WebBackend& TheBackend() {
  static WebBackend backend;
  return backend;
}

EM_BOOL KeyCallback(int type, const EmscriptenKeyboardEvent* event, void*) {
  return TheBackend().OnKey(type == EMSCRIPTEN_EVENT_KEYDOWN, *event);
}
EM_BOOL MouseDownCallback(int, const EmscriptenMouseEvent* event, void*) { return TheBackend().OnMouseDown(*event); }
EM_BOOL MouseUpCallback(int, const EmscriptenMouseEvent* event, void*) { return TheBackend().OnMouseUp(*event); }
EM_BOOL MouseMoveCallback(int, const EmscriptenMouseEvent* event, void*) { return TheBackend().OnMouseMove(*event); }
EM_BOOL PointerLockCallback(int, const EmscriptenPointerlockChangeEvent* event, void*) {
  TheBackend().OnPointerLock(event->isActive);
  return EM_FALSE;
}
EM_BOOL TouchCallback(int type, const EmscriptenTouchEvent* event, void*) { return TheBackend().OnTouch(type, *event); }
EM_BOOL BlurCallback(int, const EmscriptenFocusEvent*, void*) {
  TheBackend().OnFocusLost();
  return EM_FALSE;
}
EM_BOOL VisibilityCallback(int, const EmscriptenVisibilityChangeEvent* event, void*) {
  if (event->hidden) TheBackend().OnFocusLost();
  return EM_FALSE;
}

// A pad plugged in during a sleep with none: awake to read it.
EM_BOOL PadConnectedCallback(int, const EmscriptenGamepadEvent*, void*) {
  vuro_wake();
  return EM_FALSE;
}

// The page's events reach the backend while the program runs; none after it.
void WebBackend::ListenToPage(bool listen) {
  const auto on = [listen](auto callback) { return listen ? callback : nullptr; };
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, on(KeyCallback));
  emscripten_set_gamepadconnected_callback(nullptr, EM_TRUE, on(PadConnectedCallback));
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, on(KeyCallback));
  emscripten_set_mousedown_callback("#screen", nullptr, EM_TRUE, on(MouseDownCallback));
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, on(MouseUpCallback));
  emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, on(MouseMoveCallback));
  emscripten_set_touchstart_callback("#screen", nullptr, EM_TRUE, on(TouchCallback));
  emscripten_set_touchmove_callback("#screen", nullptr, EM_TRUE, on(TouchCallback));
  emscripten_set_touchend_callback("#screen", nullptr, EM_TRUE, on(TouchCallback));
  emscripten_set_touchcancel_callback("#screen", nullptr, EM_TRUE, on(TouchCallback));
  emscripten_set_pointerlockchange_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE,
                                            on(PointerLockCallback));
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, on(BlurCallback));
  emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, on(VisibilityCallback));
}

}  // namespace

void Start(const machine::Settings& settings) {
  WebBackend& backend = TheBackend();
  machine::Reset(settings, &backend);
  backend.Begin();
}

void PresentNow() { TheBackend().Present(true); }

void Watch(std::vector<machine::InputEvent> events, int64_t fromNs) {
  TheBackend().Watch(std::move(events), fromNs);
}

}  // namespace web

extern "C" {

EMSCRIPTEN_KEEPALIVE int vuro_whole_picture() { return web::TheBackend().OfferWholePicture() ? 1 : 0; }

// The page's watching controls (page.js), between the program's steps.
EMSCRIPTEN_KEEPALIVE double vuro_watch_moment_ms() { return static_cast<double>(web::TheBackend().MomentNs()) / 1e6; }
EMSCRIPTEN_KEEPALIVE int vuro_watch_seek(double ms) {
  return web::TheBackend().SeekTo(static_cast<int64_t>(std::max(0.0, ms) * 1e6)) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void vuro_watch_pause(int paused) { web::TheBackend().SetPaused(paused != 0); }
EMSCRIPTEN_KEEPALIVE int vuro_watch_seeking() { return web::TheBackend().SeekingNow() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int vuro_watch_paused() { return web::TheBackend().Paused() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void vuro_watch_speed(double speed) { web::TheBackend().SetSpeed(speed); }

}  // extern "C"
