// The page's devices as the machine's input events: keys by the DOM's
// physical code (the character by the player's layout), the mouse under
// pointer lock, fingers on the picture, gamepads, and what is held when
// the page loses the focus. Every event goes to the owner's Queue.
#pragma once

#include <emscripten/html5.h>

#include <cstdint>

#include "platform/machine/held_keys.h"
#include "platform/machine/input_event.h"
#include "platform/web/pad_input.h"
#include "platform/web/touch_input.h"

namespace web {

class PageInput {
 public:
  // What the input asks of the backend.
  class Owner {
   public:
    virtual ~Owner() = default;
    // Input for the program, as it came.
    virtual void Queue(const machine::InputEvent& input) = 0;
    // The game aims with the mouse now (it reads it every frame).
    virtual bool Aiming() const = 0;
    // The canvas shows the graphics mode, where a click locks the pointer.
    virtual bool GraphicsShown() const = 0;
  };

  explicit PageInput(Owner& owner) : owner_(owner) {}

  // The page's events reach the owner while the program runs; none after.
  void Listen(bool listen);
  // The Gamepad API has no events for buttons and sticks: it is read, at
  // most every few milliseconds of real time.
  void ReadPads();
  // A pad was seen: sleeps end in time for its next reading.
  bool PadsSeen() const { return padsSeen_; }
  static constexpr double kPadReadMs = 8;
  // The mouse let go: the text modes, the program's end.
  void ReleasePointer();
  // The device's keyboard for typed text (touch.js).
  void TypingWanted(bool wanted);

  // The page's events, from their callbacks.
  bool OnKey(bool down, const EmscriptenKeyboardEvent& event);
  bool OnMouseDown(const EmscriptenMouseEvent& event);
  bool OnMouseUp(const EmscriptenMouseEvent& event);
  bool OnMouseMove(const EmscriptenMouseEvent& event);
  void OnPointerLock(bool active);
  // `type` is the touch's start, move, end or cancel.
  bool OnTouch(int type, const EmscriptenTouchEvent& event);
  // Keys and buttons held when the page loses the focus are let go.
  void OnFocusLost();

 private:
  void ReleaseButtons();

  Owner& owner_;
  bool capsLock_ = false, numLock_ = true;
  bool locked_ = false, releasingPointer_ = false;
  bool buttonsDown_[2] = {false, false};
  machine::HeldKeys<256> keysDown_;  // by make code
  double realEscapeMs_ = -1e9, syntheticEscapeMs_ = -1e9;
  bool swallowEscapeRelease_ = false;
  TouchInput touch_;
  double lastTouchMs_ = -1e9;
  PadInput pads_;
  double lastPadReadMs_ = -1e9;
  bool padsSeen_ = false;
};

}  // namespace web
