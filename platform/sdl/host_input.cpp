// Host input on the window thread. Everything that reaches the game goes
// through Send as the machine's input events; the window's own keys are
// handed back to the loop.
#include "platform/sdl/host_input.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "board/core/cp437.h"
#include "platform/machine/input/pad_mapping.h"
#include "platform/machine/time/host_timing.h"
#include "platform/platform.h"
#include "platform/sdl/key_table.h"
#include "platform/sdl/real_time.h"
#include "platform/sdl/scaling.h"

namespace sdl {

namespace {

constexpr int kGraphicsWidth = kScreenWidth, kGraphicsHeight = kScreenHeight;
// The stick is read this often while it is pushed.
constexpr int64_t kStickStepNs = 8 * kNsPerMs;

}  // namespace

void HostInput::Close() {
  SDL_SetRelativeMouseMode(SDL_FALSE);
  for (const Pad& pad : pads_) SDL_GameControllerClose(pad.controller);
}

bool HostInput::Aiming(int64_t now) const {
  return situation_.graphics && machine::StillAiming(situation_.lastMouseReadNs, now);
}

int64_t HostInput::NextWake(int64_t wakeNs, int64_t now) const {
  if (captured_ && situation_.lastMouseReadNs >= 0)
    wakeNs = std::min(wakeNs, situation_.lastMouseReadNs + machine::kAimingGoneNs);
  if (machine::StickSpeed(stickX_, stickY_, 1.0) != machine::StickVelocity{})
    wakeNs = std::min(wakeNs, now + kStickStepNs);
  return wakeNs;
}

void HostInput::Send(const InputEvent& input) { mailbox_.PostInput(input); }

// The whole mickeys of the motion so far; the fractions wait for more.
void HostInput::SendMotion(double& restX, double& restY) {
  const double wholeX = std::trunc(restX);
  const double wholeY = std::trunc(restY);
  restX -= wholeX;
  restY -= wholeY;
  if (wholeX != 0 || wholeY != 0) Send(InputEvent::Motion(static_cast<int32_t>(wholeX), static_cast<int32_t>(wholeY)));
}

void HostInput::BeforeEvent(bool text) {
  if (text) return;
  SendPendingKey();
  keyTookItsText_ = false;
}

void HostInput::HandleMotion(const SDL_MouseMotionEvent& motion, SDL_Window* window, int outputWidth,
                             int outputHeight) {
  if (settings_.mouse == MouseMode::kPointer) {
    HandlePointer(motion.x, motion.y, window, outputWidth, outputHeight);
    return;
  }
  if (!captured_) return;
  mickeyRestX_ += motion.xrel * settings_.mouseSensitivity;
  mickeyRestY_ += motion.yrel * settings_.mouseSensitivity;
  SendMotion(mickeyRestX_, mickeyRestY_);
}

void HostInput::HandleButton(const SDL_MouseButtonEvent& event) {
  const int button = event.button == SDL_BUTTON_LEFT ? 0 : event.button == SDL_BUTTON_RIGHT ? 1 : -1;
  if (button < 0 || !situation_.focused || (situation_.pausedByKey || situation_.hidden)) return;
  const bool down = event.type == SDL_MOUSEBUTTONDOWN;
  if (settings_.mouse == MouseMode::kPointer) {
    // No capture: a click over the picture is the game's while it aims.
    if (down && (!Aiming(HostNow()) || !cursorHidden_)) return;
    if (buttonDown_[button] == down) return;
    buttonDown_[button] = down;
    Send(InputEvent::Button(button, down));
    return;
  }
  if (down && !captured_ && userReleasedPointer_ && Aiming(HostNow())) {
    // This click takes the pointer back; it does not fire.
    userReleasedPointer_ = false;
    swallowClick_[button] = true;
    UpdateCapture();
    return;
  }
  if (!down && swallowClick_[button]) {
    swallowClick_[button] = false;
    return;
  }
  if (!captured_ || buttonDown_[button] == down) return;
  buttonDown_[button] = down;
  Send(InputEvent::Button(button, down));
}

void HostInput::ReleaseEverything() {
  pendingKey_.reset();
  swallowed_.fill(false);
  for (const size_t code : down_.ReleaseAll())
    if (auto key = PcKeyFor(static_cast<SDL_Scancode>(code))) Send(InputEvent::Release(key->scanCode));
  padKeyDown_.fill(false);
  for (bool& swallow : swallowClick_) swallow = false;
  padFire_ = padTrigger_ = padA_ = false;
  ReleaseButtons();
}

void HostInput::ReleaseButtons() {
  for (int button = 0; button < 2; ++button) {
    if (!buttonDown_[button]) continue;
    buttonDown_[button] = false;
    Send(InputEvent::Button(button, false));
  }
}

// The pointer is captured only while the game aims with the mouse (a level
// runs) and the window has the focus, unless the player let it go with
// Ctrl+F10. Pointer aiming never captures, nor does a watched replay.
void HostInput::UpdateCapture() {
  // Ctrl+F10 holds for the level it was pressed in; the next one captures.
  if (!Aiming(HostNow())) userReleasedPointer_ = false;
  const bool want = settings_.mouse == MouseMode::kRelative && !situation_.watching && situation_.focused &&
                    !userReleasedPointer_ && !situation_.pausedByKey && !situation_.hidden && Aiming(HostNow());
  if (want == captured_) return;
  if (SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE) != 0 && want) return;
  captured_ = want;
  mickeyRestX_ = mickeyRestY_ = 0;
  if (!captured_) ReleaseButtons();
}

// Pointer aiming: the crosshair goes where the host pointer is over the
// picture, and the host's own cursor hides there.
void HostInput::HandlePointer(int x, int y, SDL_Window* window, int outputWidth, int outputHeight) {
  int windowWidth = 0, windowHeight = 0;
  SDL_GetWindowSize(window, &windowWidth, &windowHeight);
  if (!situation_.graphics || outputWidth <= 0 || outputHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) {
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
  if (situation_.focused && !situation_.pausedByKey) Send(InputEvent::MoveTo(units.x, units.y));
}

void HostInput::HandleText(const SDL_TextInputEvent& text) {
  const std::optional<uint8_t> typed = board::cp437::TypedByte(text.text);
  if (!pendingKey_) {
    // Text with no key SDL knows (a layout's own letter key, an input
    // method): typed all the same, while a key would reach the game.
    if (typed && situation_.focused && !situation_.pausedByKey && !keyTookItsText_) Send(InputEvent::Typed(*typed));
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

void HostInput::SendPendingKey() {
  if (!pendingKey_) return;
  // No text came with it (a dead key, an input method that keeps it):
  // the US character of the key's position.
  Send(*pendingKey_);
  pendingKey_.reset();
}

// The window's own keys never reach the game: true when `code` was one.
bool HostInput::WindowShortcut(SDL_Scancode code, Uint16 mod, WindowKey& action, const char*& pauseKey) {
  const bool alt = (mod & KMOD_ALT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  if (code == SDL_SCANCODE_PAUSE || (code == SDL_SCANCODE_P && (mod & KMOD_LALT) != 0)) {
    pauseKey = code == SDL_SCANCODE_PAUSE ? "Pause" : "Alt+P";
    action = WindowKey::kPause;
  } else if (situation_.pausedByKey) {
    return false;  // paused: only the way on is heard
  } else if ((code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) && alt) {
    action = WindowKey::kFullscreen;
  } else if (code == SDL_SCANCODE_F5 && ctrl && (alt || (mod & KMOD_SHIFT) != 0)) {
    // X11's keymap makes Ctrl+Alt+F5 a console switch that never reaches a
    // window (and a desktop switches consoles on it): Ctrl+Shift+F5 works.
    Send(InputEvent::CaptureToggle());
  } else if (code == SDL_SCANCODE_PRINTSCREEN || (code == SDL_SCANCODE_F5 && ctrl)) {
    Send(InputEvent::Screenshot());
  } else if (code == SDL_SCANCODE_F10 && ctrl) {
    userReleasedPointer_ = true;
    UpdateCapture();
  } else {
    return false;
  }
  swallowed_[code] = true;
  return true;
}

WindowKey HostInput::HandleKey(const SDL_KeyboardEvent& key, const char*& pauseKey) {
  const SDL_Scancode code = key.keysym.scancode;
  if (code < 0 || code >= SDL_NUM_SCANCODES) return WindowKey::kNone;
  const Uint16 mod = key.keysym.mod;
  if (key.type == SDL_KEYUP) {
    if (swallowed_[code]) {
      swallowed_[code] = false;
      return WindowKey::kNone;
    }
    if (!down_.Release(code)) return WindowKey::kNone;
    if (auto pc = PcKeyFor(code)) Send(InputEvent::Release(pc->scanCode));
    return WindowKey::kNone;
  }
  // The text the host makes of a key the game gets otherwise (Alt+P, an
  // Alt combination) is not typed a second time.
  keyTookItsText_ = PcKeyFor(code).has_value();
  if (!situation_.focused || swallowed_[code]) return WindowKey::kNone;  // swallowed: a shortcut's key repeat
  WindowKey action = WindowKey::kNone;
  if (WindowShortcut(code, mod, action, pauseKey) || situation_.pausedByKey) return action;
  GameKey(code, mod);
  return WindowKey::kNone;
}

void HostInput::GameKey(SDL_Scancode code, Uint16 mod) {
  const std::optional<PcKey> pc = PcKeyFor(code);
  if (!pc) return;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  KeyModifiers held;
  held.shift = (mod & KMOD_SHIFT) != 0;
  held.ctrl = ctrl;
  held.alt = (mod & KMOD_ALT) != 0;
  held.capsLock = (mod & KMOD_CAPS) != 0;
  held.numLock = (mod & KMOD_NUM) != 0;
  // AltGr types on many layouts: its keys wait for their text too.
  const bool altGr = (mod & KMOD_RALT) != 0 && (mod & KMOD_LALT) == 0;
  if (altGr) held.alt = false;
  const std::optional<uint8_t> character = BiosCharacterFor(*pc, held);
  down_.Press(code);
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

void HostInput::HandleController(const SDL_Event& event) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED: PadDevice(event); return;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: PadButton(event.cbutton, event.type == SDL_CONTROLLERBUTTONDOWN); return;
    case SDL_CONTROLLERAXISMOTION: PadAxis(event.caxis); return;
    default: return;
  }
}

void HostInput::PadDevice(const SDL_Event& event) {
  if (event.type == SDL_CONTROLLERDEVICEADDED) {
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
  for (size_t i = 0; i < pads_.size(); ++i) {
    if (pads_[i].id != event.cdevice.which) continue;
    SDL_GameControllerClose(pads_[i].controller);
    pads_.erase(pads_.begin() + static_cast<ptrdiff_t>(i));
    // What it held is let go.
    stickX_ = stickY_ = 0;
    padTrigger_ = padA_ = false;
    PadFire(false);
    for (int code = 0; code < 128; ++code)
      if (padKeyDown_[code]) PadKey(PcKey{static_cast<uint8_t>(code), KeyGroup::kMain}, false);
    return;
  }
}

namespace {

// SDL's buttons as the pad the machine maps (pad_mapping.h).
std::optional<machine::PadButton> PadButtonFor(uint8_t button) {
  using machine::PadButton;
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return PadButton::kA;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::kB;
    case SDL_CONTROLLER_BUTTON_BACK: return PadButton::kBack;
    case SDL_CONTROLLER_BUTTON_START: return PadButton::kStart;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::kDpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::kDpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::kDpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::kDpadRight;
    default: return std::nullopt;
  }
}

}  // namespace

void HostInput::PadButton(const SDL_ControllerButtonEvent& button, bool down) {
  if (down && (!situation_.focused || situation_.pausedByKey)) return;
  const std::optional<machine::PadButton> pad = PadButtonFor(button.button);
  if (!pad) return;
  if (*pad == machine::PadButton::kA) {
    padA_ = down;
    PadFire(padA_ || padTrigger_);
    return;
  }
  if (const std::optional<PcKey> key = machine::PadKeyFor(*pad)) PadKey(*key, down);
}

void HostInput::PadAxis(const SDL_ControllerAxisEvent& axis) {
  const int value = axis.value;
  switch (axis.axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: stickX_ = value; break;
    case SDL_CONTROLLER_AXIS_LEFTY: stickY_ = value; break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
      // A trigger pulled while the game may not hear it waits for the next pull.
      padTrigger_ = machine::TriggerHeld(value, padTrigger_) &&
                    (padTrigger_ || (situation_.focused && !situation_.pausedByKey));
      PadFire(padA_ || padTrigger_);
      break;
    default: break;
  }
}

// A pad button as the PC key it stands for: make code and BIOS character,
// then the break code.
void HostInput::PadKey(const PcKey& key, bool down) {
  if (padKeyDown_[key.scanCode] == down) return;
  padKeyDown_[key.scanCode] = down;
  if (!down) {
    Send(InputEvent::Release(key.scanCode));
    return;
  }
  const std::optional<uint8_t> character = BiosCharacterFor(key, KeyModifiers{});
  Send(character ? InputEvent::Press(key.scanCode, *character) : InputEvent::Latch(key.scanCode));
}

// The trigger and A are the left mouse button, while the game aims.
void HostInput::PadFire(bool down) {
  if (down == padFire_) return;
  if (down && !Aiming(HostNow())) return;
  padFire_ = down;
  if (buttonDown_[0] == down) return;
  buttonDown_[0] = down;
  Send(InputEvent::Button(0, down));
}

void HostInput::MoveByStick(int64_t now) {
  const int64_t elapsed = std::min<int64_t>(now - lastStickNs_, 4 * kStickStepNs);
  const machine::StickVelocity speed = machine::StickSpeed(stickX_, stickY_, settings_.padSpeed);
  if (speed == machine::StickVelocity{} || !situation_.focused || situation_.pausedByKey || situation_.hidden) {
    lastStickNs_ = now;
    return;
  }
  if (elapsed < kStickStepNs) return;
  lastStickNs_ = now;
  mickeyRestX_ += speed.x * double(elapsed) / 1e9;
  mickeyRestY_ += speed.y * double(elapsed) / 1e9;
  SendMotion(mickeyRestX_, mickeyRestY_);
}

}  // namespace sdl
