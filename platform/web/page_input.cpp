#include "platform/web/page_input.h"

#include <emscripten.h>

#include <optional>
#include <string_view>
#include <vector>

#include "board/core/cp437.h"
#include "platform/machine/input/pc_keys.h"
#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "platform/web/dom_keys.h"
#include "platform/web/page_library.h"

namespace web {

namespace {

using machine::InputEvent;

constexpr uint8_t kScanEscape = 0x01;
// The lock lost with no Esc key seen this close to it was the browser
// taking Esc for itself.
constexpr double kEscapeWindowMs = 500;
// Browsers follow a touch with mouse events of their own; those near a
// touch are the finger's, already taken.
constexpr double kTouchMouseMs = 1000;

PageInput& Of(void* input) { return *static_cast<PageInput*>(input); }

EM_BOOL KeyCallback(int type, const EmscriptenKeyboardEvent* event, void* input) {
  return Of(input).OnKey(type == EMSCRIPTEN_EVENT_KEYDOWN, *event);
}
EM_BOOL MouseDownCallback(int, const EmscriptenMouseEvent* event, void* input) { return Of(input).OnMouseDown(*event); }
EM_BOOL MouseUpCallback(int, const EmscriptenMouseEvent* event, void* input) { return Of(input).OnMouseUp(*event); }
EM_BOOL MouseMoveCallback(int, const EmscriptenMouseEvent* event, void* input) { return Of(input).OnMouseMove(*event); }
EM_BOOL PointerLockCallback(int, const EmscriptenPointerlockChangeEvent* event, void* input) {
  Of(input).OnPointerLock(event->isActive);
  return EM_FALSE;
}
EM_BOOL TouchCallback(int type, const EmscriptenTouchEvent* event, void* input) {
  return Of(input).OnTouch(type, *event);
}
EM_BOOL BlurCallback(int, const EmscriptenFocusEvent*, void* input) {
  Of(input).OnFocusLost();
  return EM_FALSE;
}
EM_BOOL VisibilityCallback(int, const EmscriptenVisibilityChangeEvent* event, void* input) {
  if (event->hidden) Of(input).OnFocusLost();
  return EM_FALSE;
}

// A pad plugged in during a sleep with none: awake to read it.
EM_BOOL PadConnectedCallback(int, const EmscriptenGamepadEvent*, void*) {
  vuro_wake();
  return EM_FALSE;
}

}  // namespace

void PageInput::Listen(bool listen) {
  const auto on = [listen](auto callback) { return listen ? callback : nullptr; };
  void* self = this;
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, self, EM_TRUE, on(KeyCallback));
  emscripten_set_gamepadconnected_callback(self, EM_TRUE, on(PadConnectedCallback));
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, self, EM_TRUE, on(KeyCallback));
  emscripten_set_mousedown_callback("#screen", self, EM_TRUE, on(MouseDownCallback));
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, self, EM_TRUE, on(MouseUpCallback));
  emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, self, EM_TRUE, on(MouseMoveCallback));
  emscripten_set_touchstart_callback("#screen", self, EM_TRUE, on(TouchCallback));
  emscripten_set_touchmove_callback("#screen", self, EM_TRUE, on(TouchCallback));
  emscripten_set_touchend_callback("#screen", self, EM_TRUE, on(TouchCallback));
  emscripten_set_touchcancel_callback("#screen", self, EM_TRUE, on(TouchCallback));
  emscripten_set_pointerlockchange_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, self, EM_TRUE, on(PointerLockCallback));
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, self, EM_TRUE, on(BlurCallback));
  emscripten_set_visibilitychange_callback(self, EM_TRUE, on(VisibilityCallback));
}

void PageInput::TypingWanted(bool wanted) { vuro_typing_wanted(wanted ? 1 : 0); }

bool PageInput::OnKey(bool down, const EmscriptenKeyboardEvent& event) {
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
    if (typed) owner_.Queue(InputEvent::Typed(*typed));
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
    if (keysDown_.Release(key->scanCode)) owner_.Queue(InputEvent::Release(key->scanCode));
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
  owner_.Queue(character ? InputEvent::Press(key->scanCode, *character) : InputEvent::Latch(key->scanCode));
  return true;
}

bool PageInput::OnMouseDown(const EmscriptenMouseEvent& event) {
  // A finger asks for no pointer lock; its mouse events are no clicks.
  if (emscripten_get_now() - lastTouchMs_ < kTouchMouseMs) return true;
  if (!locked_) {
    // The click that captures the mouse does not fire.
    if (owner_.GraphicsShown()) emscripten_request_pointerlock("#screen", EM_TRUE);
    return true;
  }
  const int button = event.button == 0 ? 0 : event.button == 2 ? 1 : -1;
  if (button < 0) return false;
  buttonsDown_[button] = true;
  owner_.Queue(InputEvent::Button(button, true));
  return true;
}

bool PageInput::OnMouseUp(const EmscriptenMouseEvent& event) {
  const int button = event.button == 0 ? 0 : event.button == 2 ? 1 : -1;
  if (button < 0 || !buttonsDown_[button]) return false;
  buttonsDown_[button] = false;
  owner_.Queue(InputEvent::Button(button, false));
  return true;
}

bool PageInput::OnMouseMove(const EmscriptenMouseEvent& event) {
  if (!locked_) return false;
  if (event.movementX != 0 || event.movementY != 0)
    owner_.Queue(InputEvent::Motion(static_cast<int32_t>(event.movementX), static_cast<int32_t>(event.movementY)));
  return true;
}

void PageInput::OnPointerLock(bool active) {
  const bool lost = locked_ && !active;
  locked_ = active;
  if (!lost) return;
  ReleaseButtons();
  const double now = emscripten_get_now();
  // Browsers take Esc to end a pointer lock: the player meant the game's.
  if (!releasingPointer_ && vuro_page_has_focus() && now - realEscapeMs_ > kEscapeWindowMs) {
    owner_.Queue(InputEvent::Press(kScanEscape, 27));
    owner_.Queue(InputEvent::Release(kScanEscape));
    syntheticEscapeMs_ = now;
  }
  releasingPointer_ = false;
}

bool PageInput::OnTouch(int type, const EmscriptenTouchEvent& event) {
  lastTouchMs_ = emscripten_get_now();
  double width = 0, height = 0;
  emscripten_get_element_css_size("#screen", &width, &height);
  const TouchScreen screen = machine::Mode() != kGraphicsMode ? TouchScreen::kText
                             : owner_.Aiming()                ? TouchScreen::kAiming
                                                              : TouchScreen::kOther;
  std::vector<InputEvent> out;
  for (int i = 0; i < event.numTouches; ++i) {
    const EmscriptenTouchPoint& point = event.touches[i];
    if (!point.isChanged) continue;
    const TouchSpot spot{double(point.targetX), double(point.targetY), width, height};
    if (type == EMSCRIPTEN_EVENT_TOUCHSTART) touch_.Start(point.identifier, spot, screen, out);
    else if (type == EMSCRIPTEN_EVENT_TOUCHMOVE)
      touch_.Move(point.identifier, spot, out);
    else
      touch_.End(point.identifier, out);
  }
  for (const InputEvent& input : out) owner_.Queue(input);
  return true;  // no scrolling, zooming or mouse events of the browser's
}

void PageInput::OnFocusLost() {
  for (const size_t scan : keysDown_.ReleaseAll()) owner_.Queue(InputEvent::Release(static_cast<uint8_t>(scan)));
  ReleaseButtons();
  std::vector<InputEvent> out;
  touch_.Release(out);
  pads_.Release(out);
  for (const InputEvent& input : out) owner_.Queue(input);
}

void PageInput::ReadPads() {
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
  pads_.Update(reading, machine::Now(), owner_.Aiming(), out);
  for (const InputEvent& input : out) owner_.Queue(input);
}

void PageInput::ReleaseButtons() {
  for (int button = 0; button < 2; ++button)
    if (buttonsDown_[button]) {
      buttonsDown_[button] = false;
      owner_.Queue(InputEvent::Button(button, false));
    }
}

void PageInput::ReleasePointer() {
  if (!locked_) return;
  releasingPointer_ = true;
  emscripten_exit_pointerlock();
}

}  // namespace web
