// Real time in a page: every wait sleeps (ASYNCIFY), so the browser runs its
// event handlers, which only queue input for the program's next operation.
#include "platform/web/web_backend.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/cp437.h"
#include "platform/machine/input_event.h"
#include "platform/machine/key_hold.h"
#include "platform/machine/pc_keys.h"
#include "platform/platform.h"
#include "platform/web/dom_keys.h"

// ------------------------------------------------------------ the page
EM_JS(void, vuro_present, (const uint8_t* rgba, int width, int height), {
  var canvas = document.getElementById("screen");
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
  canvas.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
  Module["framesPresented"] = (Module["framesPresented"] || 0) + 1;
});

EM_JS(int, vuro_page_has_focus, (), {
  return document.hasFocus() && document.visibilityState === "visible" ? 1 : 0;
});

// The emulated instant of the screen on the canvas, in nanoseconds: the
// tests match it with the native program's screen of that instant.
EM_JS(void, vuro_frame_shown, (double ns), {
  Module["frameShownAtNs"] = ns;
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

namespace web {

namespace {

using machine::InputEvent;

constexpr int64_t kMs = 1000000;
// Behind real time by more than this (a hidden tab, a slow machine), the
// emulated PC pauses for the difference instead of racing to catch up.
constexpr int64_t kMaxLagNs = 250 * kMs;
// The clock runs as in every backend, so that a replay gives the same
// session: a poll moves it 10 microseconds, and a loop of polls sleeps
// once the clock is ahead of real time by this much.
constexpr int64_t kPollNs = 10000;
constexpr int64_t kAheadOfRealTimeNs = 1 * kMs;
// Polls in a row with no sleep (a machine slower than the clock): the page
// must still get a turn.
constexpr int kPollsBeforeYield = 200;
constexpr int kKeyWaitMs = 20;

// The first whole millisecond after `ns`: the instant page input arrives,
// so that a replay written from it is exact.
int64_t NextWholeMs(int64_t ns) { return (ns / kMs + 1) * kMs; }
// The lock lost with no Esc key seen this close to it was the browser
// taking Esc for itself.
constexpr double kEscapeWindowMs = 500;

constexpr uint8_t kScanEscape = 0x01;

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
    startMs_ = emscripten_get_now();
    pausedNs_ = 0;
    polls_ = 0;
    shown_ = Shown{};
    ListenToPage(true);
  }

  // A watched replay: its input instead of the page's, at its instants.
  void Watch(std::vector<InputEvent> events) {
    scheduled_.assign(std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    watching_ = true;
    ListenToPage(false);
    if (scheduled_.empty()) vuro_replay_over();
  }

  void AdvanceTo(int64_t ns, machine::WaitKind kind) override {
    polls_ = 0;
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
      emscripten_sleep(static_cast<unsigned>(std::max<int64_t>(1, (until - real) / kMs)));
    }
    ApplyUntil(ns);
    if (ns > machine::Now()) machine::SetNow(ns);
  }

  void Poll() override {
    FollowRealTime();
    ScheduleHostInput(machine::Now());
    const int64_t target = machine::Now() + kPollNs;
    ApplyUntil(target);
    machine::SetNow(target);
    const int64_t ahead = target - RealNs();
    if (ahead > kAheadOfRealTimeNs || ++polls_ >= kPollsBeforeYield) {
      polls_ = 0;
      PresentIfChanged();
      emscripten_sleep(static_cast<unsigned>(std::max<int64_t>(0, ahead / kMs)));
    }
  }

  // As headless: the clock moves from input to input until a key is in the
  // buffer; between them the page sleeps until real time gets there. The
  // time waited is the PC's time too, as in the window: no stall here, and
  // a key comes at real time. In the waits and polls input comes right
  // after the clock instead: a page behind real time (a busy machine) shows
  // an older frame, and the player aims at that one.
  void WaitForKey() override {
    polls_ = 0;
    while (machine::KeysBuffered() == 0) {
      const int64_t real = RealNs();
      ScheduleHostInput(std::max(machine::Now(), real));
      if (!scheduled_.empty() && scheduled_.front().atNs <= real) {
        ApplyUntil(scheduled_.front().atNs);
        continue;
      }
      PresentIfChanged();
      int64_t until = real + kKeyWaitMs * kMs;
      if (!scheduled_.empty()) until = std::min(until, scheduled_.front().atNs);
      emscripten_sleep(static_cast<unsigned>(std::max<int64_t>(1, (until - real) / kMs)));
    }
  }

  bool PersistFiles() override {
    const bool saved = vuro_sync_files() != 0;
    // Go on from a timer, not from the flush's promise: an end of the
    // program there would be an unhandled rejection in the page.
    emscripten_sleep(0);
    return saved;
  }

  uint16_t LockFile(const std::string& path) override {
    const int error = vuro_lock_file(path.c_str());
    emscripten_sleep(0);  // on from a timer, as after a flush
    return static_cast<uint16_t>(error);
  }

  void UnlockFile(const std::string& path) override { vuro_unlock_file(path.c_str()); }

  void Shutdown() override {
    vuro_unlock_all_files();
    Present(true);
    ReleasePointer();
    ListenToPage(false);
    vuro_program_ended();
  }

  void Present(bool always) {
    Shown now;
    now.version = machine::ScreenVersion();
    now.text = machine::Mode() != kGraphicsMode;
    // While a key is awaited the clock stands still; the cursor blinks on.
    now.cursorOn = now.text && machine::CursorPhaseOn(std::max(machine::Now(), RealNs()));
    now.valid = true;
    if (!always && shown_.valid && now.cursorOn == shown_.cursorOn && now.version == shown_.version) return;
    // The text modes leave the mouse free, as the window does.
    if (now.text && shown_.valid && !shown_.text) ReleasePointer();
    shown_ = now;
    Draw();
    vuro_frame_shown(static_cast<double>(machine::Now()));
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
      const std::optional<uint8_t> typed = machine::cp437::TypedByte(text);
      if (typed) queue_.Push(InputEvent::Typed(*typed));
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
      queue_.Push(InputEvent::Release(key->scanCode));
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
      character = machine::cp437::TypedByte(text);
    queue_.Push(character ? InputEvent::Press(key->scanCode, *character) : InputEvent::Latch(key->scanCode));
    return true;
  }

  bool OnMouseDown(const EmscriptenMouseEvent& event) {
    if (!locked_) {
      // The click that captures the mouse does not fire.
      if (shown_.valid && !shown_.text) emscripten_request_pointerlock("#screen", EM_TRUE);
      return true;
    }
    const int button = event.button == 0 ? 0 : event.button == 2 ? 1 : -1;
    if (button < 0) return false;
    buttonsDown_[button] = true;
    queue_.Push(InputEvent::Button(button, true));
    return true;
  }

  bool OnMouseUp(const EmscriptenMouseEvent& event) {
    const int button = event.button == 0 ? 0 : event.button == 2 ? 1 : -1;
    if (button < 0 || !buttonsDown_[button]) return false;
    buttonsDown_[button] = false;
    queue_.Push(InputEvent::Button(button, false));
    return true;
  }

  bool OnMouseMove(const EmscriptenMouseEvent& event) {
    if (!locked_) return false;
    if (event.movementX != 0 || event.movementY != 0)
      queue_.Push(InputEvent::Motion(static_cast<int32_t>(event.movementX), static_cast<int32_t>(event.movementY)));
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
      queue_.Push(InputEvent::Press(kScanEscape, 27));
      queue_.Push(InputEvent::Release(kScanEscape));
      syntheticEscapeMs_ = now;
    }
    releasingPointer_ = false;
  }

  // Keys and buttons held when the page loses the focus are let go.
  void OnFocusLost() {
    for (int scan = 1; scan < 128; ++scan) queue_.Push(InputEvent::Release(static_cast<uint8_t>(scan)));
    ReleaseButtons();
  }

 private:
  int64_t RealNs() const {
    return static_cast<int64_t>((emscripten_get_now() - startMs_) * 1e6) - pausedNs_;
  }

  // After a stall real time counts from where the emulated clock is.
  void FollowRealTime() {
    const int64_t real = RealNs();
    if (real - machine::Now() > kMaxLagNs) pausedNs_ += real - machine::Now();
  }

  // The page's input gets its emulated instant: the first whole
  // millisecond after `from`, a release no earlier than its key's minimum
  // hold allows. A watched replay takes none.
  void ScheduleHostInput(int64_t from) {
    if (watching_) return;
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

  void PresentIfChanged() { Present(false); }

  void ReleaseButtons() {
    for (int button = 0; button < 2; ++button)
      if (buttonsDown_[button]) {
        buttonsDown_[button] = false;
        queue_.Push(InputEvent::Button(button, false));
      }
  }

  void ReleasePointer() {
    if (!locked_) return;
    releasingPointer_ = true;
    emscripten_exit_pointerlock();
  }

  void Draw() {
    const machine::Picture picture = machine::RenderScreen(shown_.cursorOn);
    const std::array<machine::Colour, 256> colours = machine::Colours(machine::Dac());
    rgba_.resize(picture.pixels.size() * 4);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
      const machine::Colour& colour = colours[picture.pixels[i]];
      rgba_[4 * i] = colour.red;
      rgba_[4 * i + 1] = colour.green;
      rgba_[4 * i + 2] = colour.blue;
      rgba_[4 * i + 3] = 255;
    }
    vuro_present(rgba_.data(), picture.width, picture.height);
  }

  void ListenToPage(bool listen);

  double startMs_ = 0;
  int64_t pausedNs_ = 0;
  int polls_ = 0;
  Shown shown_;
  std::vector<uint8_t> rgba_;
  machine::KeyHoldQueue queue_;
  std::deque<InputEvent> scheduled_;  // in time order
  bool watching_ = false;
  bool capsLock_ = false, numLock_ = true;
  bool locked_ = false, releasingPointer_ = false;
  bool buttonsDown_[2] = {false, false};
  double realEscapeMs_ = -1e9, syntheticEscapeMs_ = -1e9;
  bool swallowEscapeRelease_ = false;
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
EM_BOOL BlurCallback(int, const EmscriptenFocusEvent*, void*) {
  TheBackend().OnFocusLost();
  return EM_FALSE;
}
EM_BOOL VisibilityCallback(int, const EmscriptenVisibilityChangeEvent* event, void*) {
  if (event->hidden) TheBackend().OnFocusLost();
  return EM_FALSE;
}

// The page's events reach the backend while the program runs; none after it.
void WebBackend::ListenToPage(bool listen) {
  const auto on = [listen](auto callback) { return listen ? callback : nullptr; };
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, on(KeyCallback));
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, on(KeyCallback));
  emscripten_set_mousedown_callback("#screen", nullptr, EM_TRUE, on(MouseDownCallback));
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, on(MouseUpCallback));
  emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, on(MouseMoveCallback));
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

void Watch(std::vector<machine::InputEvent> events) { TheBackend().Watch(std::move(events)); }

}  // namespace web
