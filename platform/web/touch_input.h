// A finger on the page's picture as the PC's mouse and keyboard. In a level
// the finger is the pointer: where it comes down the crosshair jumps to and
// the left button goes down, so a tap fires where it lands; while it stays
// down the crosshair follows it and the gun fires again each time it has
// reloaded, as a held mouse button does; lifting it lets go. On a text
// screen (the key prompts) a tap is a key. Elsewhere (the menu, the table)
// the on-screen keys do the work and a tap does nothing.
#pragma once

#include <vector>

#include "platform/machine/input/input_event.h"

namespace web {

// Where a finger is: CSS pixels from the top left of the picture's box,
// and the box's size.
struct TouchSpot {
  double x = 0, y = 0;
  double width = 0, height = 0;
};

// What the screen shows when a finger comes down.
enum class TouchScreen { kText, kAiming, kOther };

// The mouse driver's units under the spot: 0..639 across, 0..199 down.
machine::InputEvent MoveToUnder(const TouchSpot& spot);

class TouchInput {
 public:
  // `finger` names a finger while it is down; only the first one aims.
  void Start(long finger, const TouchSpot& spot, TouchScreen screen, std::vector<machine::InputEvent>& out);
  void Move(long finger, const TouchSpot& spot, std::vector<machine::InputEvent>& out);
  void End(long finger, std::vector<machine::InputEvent>& out);
  // Whatever the finger held is let go (focus lost, the level over).
  void Release(std::vector<machine::InputEvent>& out);

 private:
  long finger_ = 0;
  bool aiming_ = false;  // a finger is down in a level, the button with it
};

}  // namespace web
