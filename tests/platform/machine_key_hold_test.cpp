// Host input held back so that the game sees every press for at least
// 40 ms, in the order it came.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "platform/machine/input/key_hold.h"

namespace {

using machine::InputEvent;
using machine::KeyHoldQueue;

// Inputs with made-up arrival times run through a KeyHoldQueue, and the moments at which they come
// out are compared with a table. Applied plays the backend's part with a clock of its own, so no
// real time passes. Push is given no time and Take is, so a hold can only count from the moment a
// press is taken, not from its arrival. The last test calls the queue by hand to check NextDue and
// Take around a due moment.
constexpr int64_t kMs = 1000000;

// In a case's arrivals `at` is when the host delivers the input; in its expected list it is when
// Take hands the input out.
struct Timed {
  int64_t at;
  InputEvent input;
  bool operator==(const Timed&) const = default;
};

// GoogleTest calls this when a comparison fails. The division drops fractions of a millisecond, so
// two moments less than 1 ms apart can print alike.
void PrintTo(const Timed& timed, std::ostream* out) {
  *out << "{" << timed.at / kMs << " ms, kind " << static_cast<int>(timed.input.kind) << ", scan "
       << int{timed.input.scanCode} << ", button " << timed.input.button << (timed.input.down ? " down" : "") << "}";
}

// Runs the queue as the backend does: inputs arrive at their moments, and
// whatever is due is applied at once; between arrivals the backend sleeps
// until the next due moment.
std::vector<Timed> Applied(const std::vector<Timed>& arrivals) {
  KeyHoldQueue queue;
  std::vector<Timed> applied;
  size_t next = 0;
  int64_t now = 0;
  // Each round pushes what has arrived before it takes what is due, so an input that need not wait
  // is applied at its own arrival time.
  for (;;) {
    while (next < arrivals.size() && arrivals[next].at <= now) queue.Push(arrivals[next++].input);
    while (const auto input = queue.Take(now)) applied.push_back({now, *input});
    const auto due = queue.NextDue();
    if (!due && next == arrivals.size()) return applied;
    // With nothing due there is still an arrival left, or the line above would have returned, so
    // the index is in range.
    int64_t wake = due ? *due : arrivals[next].at;
    // An arrival may come before the due moment: with a release due at 50 ms and another input
    // arriving at 20 ms, the loop wakes at 20 to push it.
    if (next < arrivals.size()) wake = std::min(wake, arrivals[next].at);
    EXPECT_GT(wake, now) << "the queue holds an input it says is due";
    // Without this return, a due moment that is not past `now` would keep the loop from ending.
    // Arrivals up to `now` are already pushed, so only the queue can cause it.
    if (wake <= now) return applied;
    now = wake;
  }
}

const InputEvent kPressA = InputEvent::Press(0x1E, 'a');
const InputEvent kReleaseA = InputEvent::Release(0x1E);
const InputEvent kPressB = InputEvent::Press(0x30, 'b');
const InputEvent kReleaseB = InputEvent::Release(0x30);
const InputEvent kShift = InputEvent::Latch(0x2A);
const InputEvent kShiftUp = InputEvent::Release(0x2A);
const InputEvent kLeftDown = InputEvent::Button(0, true);
const InputEvent kLeftUp = InputEvent::Button(0, false);
const InputEvent kRightDown = InputEvent::Button(1, true);
const InputEvent kRightUp = InputEvent::Button(1, false);
const InputEvent kMotion = InputEvent::Motion(3, -2);

struct HoldCase {
  const char* name;
  std::vector<Timed> arrivals;
  std::vector<Timed> expected;
};

// A release comes out at the latest of three moments: its arrival, 40 ms after the last press of
// its key or button, and the moment of the input ahead of it. With A pressed at 0 and B at 10 ms,
// B's release is due at 50; A's is due at 40 but stands behind it, so it also leaves at 50.
const HoldCase kCases[] = {
    {"a tap delivered at once is held 40 ms", {{0, kPressA}, {0, kReleaseA}}, {{0, kPressA}, {40 * kMs, kReleaseA}}},
    {"a key held longer is released when the host releases it",
     {{0, kPressA}, {100 * kMs, kReleaseA}},
     {{0, kPressA}, {100 * kMs, kReleaseA}}},
    {"the hold starts when the press is applied",
     {{10 * kMs, kPressA}, {20 * kMs, kReleaseA}},
     {{10 * kMs, kPressA}, {50 * kMs, kReleaseA}}},
    {"what comes behind a held-back release waits with it",
     {{0, kPressA}, {0, kReleaseA}, {0, kPressB}, {0, kMotion}},
     {{0, kPressA}, {40 * kMs, kReleaseA}, {40 * kMs, kPressB}, {40 * kMs, kMotion}}},
    {"releases keep their order even when the later one is due first",
     {{0, kPressA}, {10 * kMs, kPressB}, {15 * kMs, kReleaseB}, {20 * kMs, kReleaseA}},
     {{0, kPressA}, {10 * kMs, kPressB}, {50 * kMs, kReleaseB}, {50 * kMs, kReleaseA}}},
    {"a repeated make code starts the hold again",
     {{0, kPressA}, {30 * kMs, kPressA}, {35 * kMs, kReleaseA}},
     {{0, kPressA}, {30 * kMs, kPressA}, {70 * kMs, kReleaseA}}},
    {"a make code for port 60h alone is held like a press",
     {{0, kShift}, {1 * kMs, kShiftUp}},
     {{0, kShift}, {40 * kMs, kShiftUp}}},
    {"a latch starts its hold when it is applied",
     {{10 * kMs, kShift}, {11 * kMs, kShiftUp}},
     {{10 * kMs, kShift}, {50 * kMs, kShiftUp}}},
    {"mouse buttons are held 40 ms each, on their own press times",
     {{0, kLeftDown}, {20 * kMs, kRightDown}, {20 * kMs, kRightUp}, {20 * kMs, kLeftUp}},
     {{0, kLeftDown}, {20 * kMs, kRightDown}, {60 * kMs, kRightUp}, {60 * kMs, kLeftUp}}},
    {"a button released long after its press is not delayed",
     {{0, kLeftDown}, {200 * kMs, kLeftUp}},
     {{0, kLeftDown}, {200 * kMs, kLeftUp}}},
    {"motion and screenshots are never held",
     {{5 * kMs, kMotion}, {6 * kMs, InputEvent::Screenshot()}},
     {{5 * kMs, kMotion}, {6 * kMs, InputEvent::Screenshot()}}},
};

class KeyHold : public testing::TestWithParam<HoldCase> {};

TEST_P(KeyHold, AppliesEachInputAtItsMoment) { EXPECT_EQ(Applied(GetParam().arrivals), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, KeyHold, testing::ValuesIn(kCases), [](const auto& tested) {
  std::string name = tested.param.name;
  // GoogleTest wants test names of letters, digits and underscores, and each name used once, so
  // case names must still differ after this. The cast matters because isalnum is undefined for
  // negative values.
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});

TEST(KeyHoldQueue, SaysWhenTheFirstWaitingInputIsDue) {
  KeyHoldQueue queue;
  EXPECT_FALSE(queue.NextDue());
  queue.Push(kPressA);
  queue.Push(kReleaseA);
  ASSERT_TRUE(queue.NextDue());
  EXPECT_LE(*queue.NextDue(), 7 * kMs);  // the press may go at once
  // Taking the press at 7 ms starts the hold there, so the release is due at 7 + 40 = 47 ms.
  EXPECT_EQ(queue.Take(7 * kMs), kPressA);
  EXPECT_EQ(queue.NextDue(), 47 * kMs);
  // A Take that comes too early returns nothing and leaves the release in the queue for the next
  // call.
  EXPECT_FALSE(queue.Take(46 * kMs));
  EXPECT_EQ(queue.Take(47 * kMs), kReleaseA);
  EXPECT_FALSE(queue.NextDue());
}

}  // namespace
