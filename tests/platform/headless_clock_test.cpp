/*
 * Checks that time in the headless machine is simulated: the clock stands still until a platform
 * call charges its cost, waits, or moves on to a scripted event. Each test starts a fresh machine,
 * with or without an input script, drives it through platform calls and compares the codes, mouse
 * state or clock it gets back. The costs are exact, so expected times follow from adding up the
 * script's waits and the test's own calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr int64_t kUs = 1000;
constexpr int64_t kMs = 1000000;
constexpr int64_t kFrameNs = 14268000;  // 1 / 70.086 Hz, rounded down to the us

TEST(HeadlessClock, StartsAtZeroAndMovesOnlyInsideThePlatform) {
  vurotest::StartMachine();
  EXPECT_EQ(machine::Now(), 0);
  SetVideoMode(kGraphicsMode);
  DisplayMemory()[0] = 5;
  EXPECT_EQ(machine::Now(), 0);

  struct Step {
    const char* what;
    void (*operation)();
    int64_t ns;
  };
  const Step steps[] = {
      {"ReadScanCode", [] { ReadScanCode(); }, 10 * kUs},
      {"ReadTicks", [] { ReadTicks(); }, 10 * kUs},
      {"MouseGetState",
       [] {
         int16_t x, y;
         uint16_t b;
         MouseGetState(x, y, b);
       },
       10 * kUs},
      {"Delay(7)", [] { Delay(7); }, 7 * kMs},
      {"a whole page onto the display", [] { DisplayWritten(kScreenBytes); }, 3200 * kUs},
      {"a tenth of a page", [] { DisplayWritten(6400); }, 320 * kUs},
  };
  // Each cost is measured from its own start, so no row depends on the ones before it. Display
  // cost is proportional: 64000 bytes take 3200 us, so 6400 take 320 us.
  for (const Step& step : steps) {
    const int64_t before = machine::Now();
    step.operation();
    EXPECT_EQ(machine::Now() - before, step.ns) << step.what;
  }
}

TEST(HeadlessClock, RetraceWaitsEndOnTheRetraceEdges) {
  vurotest::StartMachine();
  for (int i = 0; i < 3; ++i) {
    const int64_t before = machine::Now();
    WaitRetrace();
    const int64_t now = machine::Now();
    EXPECT_TRUE(machine::InRetrace(now - 1)) << "returns at the end of a retrace";
    EXPECT_FALSE(machine::InRetrace(now));
    // Rounds after the first begin inside a retrace, where WaitRetraceStart left the clock, so the
    // bound allows 2 ms beyond a full frame.
    EXPECT_LE(now - before, kFrameNs + 2 * kMs);
    WaitRetraceStart();
    EXPECT_FALSE(machine::InRetrace(machine::Now() - 1));
    EXPECT_TRUE(machine::InRetrace(machine::Now()));
    EXPECT_LE(machine::Now() - now, kFrameNs);
  }
  // A frame loop waiting once a frame runs at 70.086 Hz.
  WaitRetrace();
  // The wait just before puts the start on a retrace edge, so the loop spans 701 whole frames,
  // about 10.002 s. The 1 ms tolerance leaves each frame an error of only about 1.4 us.
  const int64_t start = machine::Now();
  for (int i = 0; i < 701; ++i) WaitRetrace();
  EXPECT_NEAR(static_cast<double>(machine::Now() - start), 701 / 70.086 * 1e9, 1e6);
}

TEST(HeadlessInput, KeyPressReachesBufferAndPortReleaseOnlyThePort) {
  vurotest::StartMachine("wait 10\nkey a\n");
  EXPECT_EQ(ReadScanCode(), 0) << "nothing before 10 ms";
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(machine::Now(), 10 * kMs) << "ReadKey moves to the press";
  EXPECT_EQ(ReadScanCode(), 0x1E);
  Delay(49);
  EXPECT_EQ(ReadScanCode(), 0x1E) << "still held at 59 ms";
  // The earlier polls cost 10 us each, so this delay ends slightly past 60 ms, after the release.
  // A release code is the press code plus 0x80: 0x1E becomes 0x9E.
  Delay(1);
  EXPECT_EQ(ReadScanCode(), 0x9E) << "released at 60 ms";
  EXPECT_EQ(machine::KeysBuffered(), 0) << "a release buffers nothing";
}

TEST(HeadlessInput, ShiftReachesThePortButNotTheBuffer) {
  vurotest::StartMachine("press lshift\nwait 10\nrelease lshift\n");
  EXPECT_EQ(ReadScanCode(), 0x2A);
  EXPECT_EQ(machine::KeysBuffered(), 0);
  Delay(10);
  EXPECT_EQ(ReadScanCode(), 0xAA);
}

TEST(HeadlessInput, ShiftTabGivesZeroThenTheScanCode) {
  vurotest::StartMachine("press lshift\nkey tab\nrelease lshift\nkey tab\n");
  const uint8_t expected[] = {0, 0x0F, 9};
  for (uint8_t code : expected) EXPECT_EQ(ReadKey(), code);
}

TEST(HeadlessInput, EventsWaitForTheClockAndKeysWaitInTheBuffer) {
  vurotest::StartMachine("key x\nkey y\nwait 800\nkey z\n");
  // The script puts x at 0 ms, y at 100 ms and z at 1000 ms, since each key moves the cursor by
  // 100 ms before the wait of 800 is added.
  Delay(500);
  EXPECT_EQ(machine::KeysBuffered(), 2);
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_EQ(ReadKey(), 'y');
  EXPECT_EQ(machine::Now(), 500 * kMs) << "buffered keys take no time";
  EXPECT_EQ(ReadKey(), 'z');
  EXPECT_EQ(machine::Now(), 1000 * kMs);
}

TEST(HeadlessInput, TypedCapitalsAndExtendedKeysThroughReadKey) {
  vurotest::StartMachine("type Hi!\nkey up\nkey f12\nkey enter\n");
  const uint8_t expected[] = {'H', 'i', '!', 0, 0x48, 0, 0x58, 13};
  for (uint8_t code : expected) EXPECT_EQ(ReadKey(), code);
  EXPECT_EQ(machine::KeysBuffered(), 0) << "shift puts nothing into the buffer";
}

TEST(HeadlessInput, MouseCommandsReachTheDriver) {
  vurotest::StartMachine(
      "mouse 100 50\nwait 10\nmove 16 -8\nwait 10\nmouse 400 -3\nbutton right down\nwait 10\nclick\n"
      "wait 10\nbutton right up\n");
  ASSERT_TRUE(MouseReset());
  // With this ratio one mickey is one driver unit, so the scripted move of 16 and -8 takes (200,
  // 50) to (216, 42).
  MouseSetRatio(8, 8);
  int16_t x, y;
  uint16_t buttons;
  MouseGetState(x, y, buttons);
  EXPECT_EQ(x, 200) << "pixel column 100 is driver unit 200";
  EXPECT_EQ(y, 50);
  Delay(10);
  MouseGetState(x, y, buttons);
  EXPECT_EQ(x, 216);
  EXPECT_EQ(y, 42);
  Delay(10);
  MouseGetState(x, y, buttons);
  EXPECT_EQ(x, 639) << "clamped to the driver's range";
  EXPECT_EQ(y, 0);
  EXPECT_EQ(buttons, 2);
  Delay(10);
  MouseGetState(x, y, buttons);
  EXPECT_EQ(buttons, 3) << "click: left down";
  Delay(50);
  MouseGetState(x, y, buttons);
  EXPECT_EQ(buttons, 2) << "left up 50 ms later";
  Delay(60);
  MouseGetState(x, y, buttons);
  EXPECT_EQ(buttons, 0) << "the click moved the cursor 100 ms on";
}

TEST(HeadlessExhaustion, ReadKeyWithNothingLeftEnds124) {
  // The exit happens in a child process, so the test program itself goes on. The trailing wait
  // adds no event, which leaves the second ReadKey nothing to wait for.
  EXPECT_EXIT(
      {
        vurotest::StartMachine("key q\nwait 5000\n");
        ReadKey();
        ReadKey();
      },
      testing::ExitedWithCode(124), "^input script exhausted\n$");
  EXPECT_EXIT(
      {
        vurotest::StartMachine();
        ReadKey();
      },
      testing::ExitedWithCode(124), "input script exhausted");
}

TEST(HeadlessExhaustion, SixtySecondsOfPollingAfterTheLastEventEnds124) {
  // The last event is at 1000 ms, so the limit falls at 61000 ms. This case fails if polling gets
  // past 61100 ms, the next one if it ends before 60990 ms.
  EXPECT_EXIT(
      {
        vurotest::StartMachine("wait 1000\nmouse 1 1\n");
        for (;;) {
          ReadScanCode();
          if (machine::Now() > 61100 * kMs) std::_Exit(3);  // too late
        }
      },
      testing::ExitedWithCode(124), "input script exhausted");
  EXPECT_EXIT(
      {
        vurotest::StartMachine("wait 1000\nmouse 1 1\n");
        while (machine::Now() < 60990 * kMs) ReadTicks();
        std::_Exit(0);  // not yet: 60 s after the last event, not after the start
      },
      testing::ExitedWithCode(0), "");
}

TEST(HeadlessExhaustion, AWaitRestartsTheSixtySeconds) {
  // No polling stretch exceeds about 50 s, but together they pass 60 s twice over. This runs in
  // the test process itself, so a limit that did not restart would end the whole run.
  vurotest::StartMachine();
  while (machine::Now() < 50000 * kMs) ReadScanCode();
  WaitRetrace();
  while (machine::Now() < 100000 * kMs) ReadScanCode();
  Delay(1);
  while (machine::Now() < 150000 * kMs) ReadTicks();
  SUCCEED() << "still running after 150 s of polling with two waits";
}

}  // namespace
