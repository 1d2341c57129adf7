// One input on its way into the emulated PC: from a host's devices through
// a backend, or from a line of an input script. The recorder writes it
// back as that line (ScriptLine, script_language.h).
#pragma once

#include <cstdint>
#include <string>

namespace machine {

struct InputEvent {
  enum class Kind {
    kPress,    // a make code with the BIOS character it buffers
    kLatch,    // a make code that only reaches port 60h (shift, ctrl, alt, the locks)
    kRelease,  // a break code
    kTyped,    // a character with no key of its own
    kMotion,   // mouse movement in mickeys
    kMoveTo,   // the mouse put at a position in driver units
    kButton,
    kClose,  // the window was closed
    kShot,   // a script's screen file: the backend's to write
    // The window's own: on the program's thread, which owns the screen.
    kScreenshot,  // Print Screen
    kCapture,     // Ctrl+Shift+F5, Ctrl+Alt+F5: a GIF capture starts or stops
  };
  Kind kind = Kind::kPress;
  int64_t atNs = 0;      // when it takes effect, for a scheduled one
  uint8_t scanCode = 0;  // press, latch, release
  uint8_t charCode = 0;  // press, typed
  // Press: the character code is given and the shift state does not change
  // it. A script's "press NAME" leaves it to the shift keys held then.
  bool charGiven = false;
  int32_t dx = 0, dy = 0;  // motion: mickeys
  int32_t x = 0, y = 0;    // move to: driver units (two to a pixel column)
  int button = 0;          // 0 left, 1 right
  bool down = false;       // button
  std::string file = {};   // shot

  static InputEvent Press(uint8_t scanCode, uint8_t charCode) {
    return {.kind = Kind::kPress, .scanCode = scanCode, .charCode = charCode, .charGiven = true};
  }
  static InputEvent Latch(uint8_t scanCode) { return {.kind = Kind::kLatch, .scanCode = scanCode}; }
  static InputEvent Typed(uint8_t charCode) { return {.kind = Kind::kTyped, .charCode = charCode}; }
  static InputEvent Release(uint8_t scanCode) { return {.kind = Kind::kRelease, .scanCode = scanCode}; }
  static InputEvent Motion(int32_t dx, int32_t dy) { return {.kind = Kind::kMotion, .dx = dx, .dy = dy}; }
  static InputEvent MoveTo(int32_t x, int32_t y) { return {.kind = Kind::kMoveTo, .x = x, .y = y}; }
  static InputEvent Button(int button, bool down) { return {.kind = Kind::kButton, .button = button, .down = down}; }
  static InputEvent Close() { return {.kind = Kind::kClose}; }
  static InputEvent Screenshot() { return {.kind = Kind::kScreenshot}; }
  static InputEvent CaptureToggle() { return {.kind = Kind::kCapture}; }

  bool operator==(const InputEvent&) const = default;
};

// Puts the event's input into the emulated PC (keyboard, mouse, a close
// request), recorded when a replay is being written. False for the kinds
// that are the backend's own (shot, screenshot, capture).
bool Apply(const InputEvent& event);

}  // namespace machine
