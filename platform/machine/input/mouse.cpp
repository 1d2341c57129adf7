// The int 33h mouse driver: position in driver units, motion in mickeys.
#include <algorithm>
#include <string>

#include "platform/machine/replay/recorder.h"
#include "platform/machine/replay/script_language.h"

#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine {

namespace {

struct Driver {
  int32_t x = 320, y = 100;
  int32_t xMin = 0, xMax = 639, yMin = 0, yMax = 199;
  int32_t ratioX = 8, ratioY = 16;  // mickeys per 8 units
  int32_t restX = 0, restY = 0;     // mickeys * 8 not yet turned into units
  uint16_t buttons = 0;
} driver;

void Clamp() {
  driver.x = std::clamp(driver.x, driver.xMin, driver.xMax);
  driver.y = std::clamp(driver.y, driver.yMin, driver.yMax);
}

// Units from mickeys through the ratio, the remainder kept for next time.
int64_t Units(int32_t mickeys, int32_t ratio, int32_t& rest) {
  int64_t eighths = static_cast<int64_t>(mickeys) * 8 + rest;
  rest = static_cast<int32_t>(eighths % ratio);
  return eighths / ratio;
}

// Function 0: the default range, ratio and the centre.
void DriverReset() {
  uint16_t buttons = driver.buttons;  // the buttons stay as the hand holds them
  driver = Driver{};
  driver.buttons = buttons;
}

}  // namespace

void MouseMotion(int32_t mickeysX, int32_t mickeysY) {
  if (Recording()) internal::RecordInput(ScriptLine(InputEvent::Motion(mickeysX, mickeysY)));
  int64_t x = driver.x + Units(mickeysX, driver.ratioX, driver.restX);
  int64_t y = driver.y + Units(mickeysY, driver.ratioY, driver.restY);
  driver.x = static_cast<int32_t>(std::clamp<int64_t>(x, driver.xMin, driver.xMax));
  driver.y = static_cast<int32_t>(std::clamp<int64_t>(y, driver.yMin, driver.yMax));
}

void MouseMoveTo(int32_t unitsX, int32_t unitsY) {
  if (Recording()) internal::RecordInput(ScriptLine(InputEvent::MoveTo(unitsX, unitsY)));
  driver.x = unitsX;
  driver.y = unitsY;
  Clamp();
}

void MouseButton(int button, bool down) {
  if (button < 0 || button > 1) return;
  if (Recording()) internal::RecordInput(ScriptLine(InputEvent::Button(button, down)));
  uint16_t bit = static_cast<uint16_t>(1u << button);
  driver.buttons = down ? (driver.buttons | bit) : (driver.buttons & ~bit);
}

MouseView Mouse() { return MouseView{driver.x, driver.y, driver.buttons}; }

namespace internal {

void ResetMouse() { driver = Driver{}; }

}  // namespace internal

}  // namespace machine

bool MouseReset() {
  machine::internal::EnterOperation();
  if (!machine::internal::CurrentProfile().mouse) return false;
  machine::DriverReset();
  return true;
}

void MouseSetRange(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax) {
  machine::internal::EnterOperation();
  // The driver takes the smaller of each pair as the minimum.
  machine::driver.xMin = std::min(xMin, xMax);
  machine::driver.xMax = std::max(xMin, xMax);
  machine::driver.yMin = std::min(yMin, yMax);
  machine::driver.yMax = std::max(yMin, yMax);
  machine::Clamp();
}

void MouseSetRatio(int16_t horizontal, int16_t vertical) {
  machine::internal::EnterOperation();
  // A ratio below 1 would divide by zero or turn the motion round: ignored.
  if (horizontal >= 1) machine::driver.ratioX = horizontal;
  if (vertical >= 1) machine::driver.ratioY = vertical;
}

void MouseGetState(int16_t& x, int16_t& y, uint16_t& buttons) {
  machine::internal::EnterOperation();
  if (machine::Backend* backend = machine::CurrentBackend()) backend->MouseRead();
  machine::internal::PollBackend();
  x = static_cast<int16_t>(machine::driver.x);
  y = static_cast<int16_t>(machine::driver.y);
  buttons = machine::driver.buttons;
}
