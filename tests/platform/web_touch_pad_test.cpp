// The page's fingers and gamepads before they reach the emulated PC: what
// a tap, a drag and a pad's buttons and stick become.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine/input/input_event.h"
#include "platform/web/pad_input.h"
#include "platform/web/touch_input.h"

namespace {

using machine::InputEvent;
using web::TouchScreen;
using web::TouchSpot;

// A picture box of 400 x 300 CSS pixels.
TouchSpot At(double x, double y) { return {x, y, 400, 300}; }

// The box is scaled to 640 x 200 units and the fraction dropped: (100, 75) gives 100 * 640 / 400 =
// 160 and 75 * 200 / 300 = 50. The far edge would give 640 and 200, so it is held at 639 and 199.
TEST(WebTouch, ASpotIsTheDriverUnitsUnderIt) {
  struct Case {
    TouchSpot spot;
    int32_t x, y;
  } cases[] = {
      {At(0, 0), 0, 0},   {At(200, 150), 320, 100}, {At(399.9, 299.9), 639, 199}, {At(400, 300), 639, 199},
      {At(-5, -5), 0, 0}, {At(100, 75), 160, 50},   {{10, 10, 0, 0}, 0, 0},  // a box not laid out yet
  };
  for (const Case& c : cases)
    EXPECT_EQ(web::MoveToUnder(c.spot), InputEvent::MoveTo(c.x, c.y)) << c.spot.x << "," << c.spot.y;
}

TEST(WebTouch, ATapInALevelAimsThereAndFiresADragFollowsTheFingerLiftingLetsGo) {
  web::TouchInput touch;
  // The calls append to this list, so it is cleared wherever a check should see only the later
  // events.
  std::vector<InputEvent> out;
  touch.Start(7, At(200, 150), TouchScreen::kAiming, out);
  EXPECT_EQ(out, (std::vector<InputEvent>{InputEvent::MoveTo(320, 100), InputEvent::Button(0, true)}));
  out.clear();
  // Finger 7 holds the button; until it lifts, finger 8 must neither move the aim nor release the
  // button.
  touch.Start(8, At(10, 10), TouchScreen::kAiming, out);  // a second finger
  touch.Move(8, At(10, 10), out);
  touch.End(8, out);
  EXPECT_TRUE(out.empty());
  touch.Move(7, At(100, 75), out);
  touch.End(7, out);
  EXPECT_EQ(out, (std::vector<InputEvent>{InputEvent::MoveTo(160, 50), InputEvent::Button(0, false)}));
  out.clear();
  // Either call alone would let go of a held button; after the End above, neither may send a
  // second release.
  touch.End(7, out);
  touch.Release(out);
  EXPECT_TRUE(out.empty()) << "let go twice";
}

TEST(WebTouch, OnATextScreenATapIsAKeyElsewhereNothing) {
  web::TouchInput touch;
  std::vector<InputEvent> out;
  touch.Start(1, At(5, 5), TouchScreen::kText, out);
  touch.End(1, out);
  // Checked after both calls, so this fixes the order of press and release but not which call
  // sends which.
  EXPECT_EQ(out, (std::vector<InputEvent>{InputEvent::Press(0x39, ' '), InputEvent::Release(0x39)}));
  out.clear();
  touch.Start(2, At(5, 5), TouchScreen::kOther, out);
  touch.Move(2, At(6, 6), out);
  touch.End(2, out);
  EXPECT_TRUE(out.empty());
}

TEST(WebTouch, LosingTheFocusLetsGoOfTheButton) {
  web::TouchInput touch;
  std::vector<InputEvent> out;
  touch.Start(3, At(1, 1), TouchScreen::kAiming, out);
  out.clear();
  touch.Release(out);
  EXPECT_EQ(out, std::vector<InputEvent>{InputEvent::Button(0, false)});
  out.clear();
  // Release also forgot the finger, so its late End adds nothing.
  touch.End(3, out);
  EXPECT_TRUE(out.empty());
}

// Update takes its time in nanoseconds.
constexpr int64_t kMs = 1'000'000;

web::PadReading Holding(machine::PadButton button) {
  web::PadReading pad;
  pad.buttons[static_cast<size_t>(button)] = true;
  return pad;
}

TEST(WebPad, ButtonsPressTheirKeysOnceAndReleaseThemWhenLetGoOrUnplugged) {
  using machine::PadButton;
  struct Case {
    PadButton button;
    InputEvent press;
    uint8_t scanCode;
  } cases[] = {
      {PadButton::kStart, InputEvent::Press(0x1C, 13), 0x1C},
      {PadButton::kB, InputEvent::Press(0x01, 27), 0x01},
      {PadButton::kBack, InputEvent::Press(0x01, 27), 0x01},
      {PadButton::kDpadUp, InputEvent::Press(0x48, 0), 0x48},
      {PadButton::kDpadDown, InputEvent::Press(0x50, 0), 0x50},
      {PadButton::kDpadLeft, InputEvent::Press(0x4B, 0), 0x4B},
      {PadButton::kDpadRight, InputEvent::Press(0x4D, 0), 0x4D},
  };
  for (const Case& c : cases) {
    // A new PadInput for each case, so no button is still held from the one before.
    web::PadInput pads;
    std::vector<InputEvent> out;
    pads.Update(Holding(c.button), 0, false, out);
    pads.Update(Holding(c.button), 8 * kMs, false, out);  // held: no repeat
    EXPECT_EQ(out, std::vector<InputEvent>{c.press}) << c.scanCode;
    out.clear();
    pads.Update(web::PadReading{}, 16 * kMs, false, out);  // let go, or the pad unplugged
    EXPECT_EQ(out, std::vector<InputEvent>{InputEvent::Release(c.scanCode)}) << c.scanCode;
  }
}

TEST(WebPad, AOrTheTriggerFireOnlyWhileTheGameAims) {
  web::PadInput pads;
  std::vector<InputEvent> out;
  pads.Update(Holding(machine::PadButton::kA), 0, true, out);
  EXPECT_EQ(out, std::vector<InputEvent>{InputEvent::Button(0, true)});
  out.clear();
  web::PadReading both = Holding(machine::PadButton::kA);
  both.trigger = 32767;
  pads.Update(both, 1, true, out);  // the trigger as well: still one press
  web::PadReading trigger;
  // The fire button has two sources, and passing from one to the other sends nothing. 12000 still
  // holds a trigger already pulled; 7000 lets it go.
  trigger.trigger = 12000;  // A let go, the trigger held between its marks
  pads.Update(trigger, 2, true, out);
  EXPECT_TRUE(out.empty());
  trigger.trigger = 7000;
  pads.Update(trigger, 3, true, out);
  EXPECT_EQ(out, std::vector<InputEvent>{InputEvent::Button(0, false)});
  out.clear();

  // Held down from the menu into the level: no shot until pressed again.
  pads.Update(Holding(machine::PadButton::kA), 4, false, out);
  // The button was already down when aiming began, so it counts as used up; the empty reading at 6
  // makes the press at 7 a new one.
  pads.Update(Holding(machine::PadButton::kA), 5, true, out);
  EXPECT_TRUE(out.empty());
  pads.Update(web::PadReading{}, 6, true, out);
  pads.Update(Holding(machine::PadButton::kA), 7, true, out);
  EXPECT_EQ(out, std::vector<InputEvent>{InputEvent::Button(0, true)});
  out.clear();
  pads.Release(out);
  EXPECT_EQ(out, std::vector<InputEvent>{InputEvent::Button(0, false)});
}

TEST(WebPad, TheStickMovesTheMouseAtTheWindowsSpeed) {
  web::PadInput pads;
  std::vector<InputEvent> out;
  web::PadReading pad;
  pad.stickX = 32767;
  // The push is about 33010 long, beyond 32767, so it counts as full. Its share across is 32767 /
  // 33010 of 640, about 635.
  pad.stickY = 4000;  // a push a little off the axis: full deflection
  pads.Update(pad, 0, true, out);
  EXPECT_TRUE(out.empty()) << "the first reading has no time behind it";
  EXPECT_TRUE(pads.Moving());
  int32_t dx = 0;
  // The reading at 0 only set the clock, so these 100 steps of 10 ms cover exactly one second.
  for (int64_t t = 10; t <= 1000; t += 10) {
    pads.Update(pad, t * kMs, true, out);
  }
  // Each step is worth about 6.35 mickeys. Dropping the fraction each time would end at 600, so
  // the remainder has to carry over to meet the tolerance of 2.
  for (const InputEvent& e : out) dx += e.dx;
  // A second of full push: 640 mickeys along the push, 635 of them across.
  EXPECT_NEAR(dx, 635, 2);
  out.clear();
  // A centred stick sends nothing, even though 10 ms have passed since the last push.
  pads.Update(web::PadReading{}, 1010 * kMs, true, out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(pads.Moving());
}

}  // namespace
