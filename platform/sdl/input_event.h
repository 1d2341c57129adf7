// Host input on its way from the window thread into the emulated PC.
#pragma once

#include <cstdint>

namespace sdl {

struct InputEvent {
  enum class Kind { kPress, kLatch, kRelease, kTyped, kMotion, kMoveTo, kButton, kScreenshot };
  Kind kind = Kind::kPress;
  uint8_t scanCode = 0;
  uint8_t charCode = 0;
  int32_t dx = 0, dy = 0;  // motion: mickeys; move to: driver units
  int button = 0;  // 0 left, 1 right
  bool down = false;

  // A make code with the BIOS character it buffers.
  static InputEvent Press(uint8_t scanCode, uint8_t charCode) {
    InputEvent input;
    input.kind = Kind::kPress;
    input.scanCode = scanCode;
    input.charCode = charCode;
    return input;
  }
  // A make code that only reaches port 60h (shift, ctrl, alt, the locks).
  static InputEvent Latch(uint8_t scanCode) {
    InputEvent input;
    input.kind = Kind::kLatch;
    input.scanCode = scanCode;
    return input;
  }
  // A character the host typed with no key of its own.
  static InputEvent Typed(uint8_t charCode) {
    InputEvent input;
    input.kind = Kind::kTyped;
    input.charCode = charCode;
    return input;
  }
  static InputEvent Release(uint8_t scanCode) {
    InputEvent input;
    input.kind = Kind::kRelease;
    input.scanCode = scanCode;
    return input;
  }
  // Mouse movement in mickeys.
  static InputEvent Motion(int32_t dx, int32_t dy) {
    InputEvent input;
    input.kind = Kind::kMotion;
    input.dx = dx;
    input.dy = dy;
    return input;
  }
  // The host pointer over the picture: the driver's position, in units.
  static InputEvent MoveTo(int32_t x, int32_t y) {
    InputEvent input;
    input.kind = Kind::kMoveTo;
    input.dx = x;
    input.dy = y;
    return input;
  }
  static InputEvent Button(int button, bool down) {
    InputEvent input;
    input.kind = Kind::kButton;
    input.button = button;
    input.down = down;
    return input;
  }
  // Print Screen: saved by the program's thread, which owns the screen.
  static InputEvent Screenshot() {
    InputEvent input;
    input.kind = Kind::kScreenshot;
    return input;
  }

  bool operator==(const InputEvent&) const = default;
};

}  // namespace sdl
