// Host input on its way from the window thread into the emulated PC.
#pragma once

#include <cstdint>

namespace sdl {

struct InputEvent {
  enum class Kind { kPress, kLatch, kRelease, kTyped, kMotion, kMoveTo, kButton, kScreenshot, kCapture };
  Kind kind = Kind::kPress;
  uint8_t scanCode = 0;
  uint8_t charCode = 0;
  int32_t dx = 0, dy = 0;  // motion: mickeys; move to: driver units
  int button = 0;  // 0 left, 1 right
  bool down = false;

  // A make code with the BIOS character it buffers.
  static InputEvent Press(uint8_t scanCode, uint8_t charCode) {
    return {.kind = Kind::kPress, .scanCode = scanCode, .charCode = charCode};
  }
  // A make code that only reaches port 60h (shift, ctrl, alt, the locks).
  static InputEvent Latch(uint8_t scanCode) { return {.kind = Kind::kLatch, .scanCode = scanCode}; }
  // A character the host typed with no key of its own.
  static InputEvent Typed(uint8_t charCode) { return {.kind = Kind::kTyped, .charCode = charCode}; }
  static InputEvent Release(uint8_t scanCode) { return {.kind = Kind::kRelease, .scanCode = scanCode}; }
  // Mouse movement in mickeys.
  static InputEvent Motion(int32_t dx, int32_t dy) { return {.kind = Kind::kMotion, .dx = dx, .dy = dy}; }
  // The host pointer over the picture: the driver's position, in units.
  static InputEvent MoveTo(int32_t x, int32_t y) { return {.kind = Kind::kMoveTo, .dx = x, .dy = y}; }
  static InputEvent Button(int button, bool down) {
    return {.kind = Kind::kButton, .button = button, .down = down};
  }
  // Print Screen: saved by the program's thread, which owns the screen.
  static InputEvent Screenshot() { return {.kind = Kind::kScreenshot}; }
  // Ctrl+Shift+F5, Ctrl+Alt+F5: starts or stops a GIF capture, on the
  // program's thread.
  static InputEvent CaptureToggle() { return {.kind = Kind::kCapture}; }

  bool operator==(const InputEvent&) const = default;
};

}  // namespace sdl
