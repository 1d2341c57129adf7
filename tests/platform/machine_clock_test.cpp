// The emulated clock: VGA retrace timeline, waits, BIOS ticks, DOS date.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "tests/platform/machine_fake_backend.h"

namespace {

using machinetest::FakeBackend;
using machinetest::PowerOn;

// VGA timing: 25.175 MHz dot clock, 800 dots a line (32000000/1007 ns),
// 449 lines a frame, the last 44 of them the vertical retrace.
constexpr int64_t kLinesPerFrame = 449;
constexpr int64_t kRetraceLine = 405;

// The first whole nanosecond of line `line` since clock 0.
int64_t LineNs(int64_t line) { return (line * 32000000 + 1006) / 1007; }
int64_t FrameNs(int64_t frame) { return LineNs(frame * kLinesPerFrame); }
int64_t RetraceStartNs(int64_t frame) { return LineNs(frame * kLinesPerFrame + kRetraceLine); }

// The three estimates come first because they tie the helpers to known VGA figures; the exact
// checks in the loop take their expected values from those same helpers.
TEST(RetraceTimeline, FramesOf70HzWithALastRetraceOf44Lines) {
  EXPECT_NEAR(static_cast<double>(FrameNs(1000)) / 1000, 14.268e6, 0.001e6);
  EXPECT_NEAR(1e9 * 1000 / static_cast<double>(FrameNs(1000)), 70.086, 0.001);
  EXPECT_NEAR(static_cast<double>(FrameNs(1) - RetraceStartNs(0)), 1.398e6, 0.001e6);
  // Up to a frame more than an hour on: exact integers, no drift.
  for (int64_t frame : {0, 1, 2, 1007, 250000, 252000}) {
    // Frame 1007 starts on a whole nanosecond, as 1007 cancels out of the division. For the other
    // frames after 0 the start is rounded up, so both kinds of boundary are tried.
    int64_t start = RetraceStartNs(frame);
    int64_t end = FrameNs(frame + 1);
    EXPECT_EQ(machine::NextRetraceStart(FrameNs(frame)), start) << frame;
    // At its own first nanosecond a retrace still counts as the next one; a nanosecond later the
    // answer is a frame away.
    EXPECT_EQ(machine::NextRetraceStart(start), start) << frame;
    EXPECT_EQ(machine::NextRetraceStart(start + 1), RetraceStartNs(frame + 1)) << frame;
    EXPECT_EQ(machine::NextRetraceEnd(start), end) << frame;
    EXPECT_EQ(machine::NextRetraceEnd(end - 1), end) << frame;
    // The retrace is a half-open range: the nanosecond at `start` belongs to it, the one at `end`
    // to the next frame.
    EXPECT_FALSE(machine::InRetrace(start - 1)) << frame;
    EXPECT_TRUE(machine::InRetrace(start)) << frame;
    EXPECT_TRUE(machine::InRetrace(end - 1)) << frame;
    EXPECT_FALSE(machine::InRetrace(end)) << frame;
  }
}

// Lines count from clock 0 across frames, so 449 + 405 is the retrace start of the second frame.
// An extra of 31000 ns stays within its line, which lasts about 31778 ns.
struct WaitCase {
  const char* what;
  int64_t fromLine, fromExtraNs;  // the clock before the wait
  bool toStart;                   // WaitRetraceStart, else WaitRetrace
  int64_t expectLine;             // the line at whose start the wait ends
};

class RetraceWaitTest : public testing::TestWithParam<WaitCase> {};

TEST_P(RetraceWaitTest, LandsWhereThePortWouldLetItGo) {
  const WaitCase& c = GetParam();
  FakeBackend backend;
  PowerOn(backend);
  // The clock starts at 0 after PowerOn and takes no earlier time, so the reset has to come before
  // this.
  machine::SetNow(LineNs(c.fromLine) + c.fromExtraNs);
  if (c.toStart) {
    WaitRetraceStart();
  } else {
    WaitRetrace();
  }
  EXPECT_EQ(machine::Now(), LineNs(c.expectLine)) << c.what;
  // `lastKind` is empty until the backend is told to advance, so this also fails if the clock
  // moved without going through AdvanceTo.
  EXPECT_EQ(backend.lastKind, machine::WaitKind::kRetrace);
  // A retrace's first nanosecond is inside it and its end is outside, so the answer has to equal
  // `toStart`.
  EXPECT_EQ(machine::InRetrace(machine::Now()), c.toStart);
}

INSTANTIATE_TEST_SUITE_P(Table, RetraceWaitTest,
                         testing::Values(
                             // Outside a retrace: WaitRetrace sees the next one through.
                             WaitCase{"retrace end, from the frame start", 0, 0, false, 449},
                             WaitCase{"retrace end, from just before a retrace", 404, 31000, false, 449},
                             WaitCase{"retrace end, from the end of one", 449, 0, false, 898},
                             // Inside: the current retrace's end.
                             WaitCase{"retrace end, from its first moment", 405, 0, false, 449},
                             WaitCase{"retrace end, from inside", 420, 1000, false, 449},
                             WaitCase{"retrace end, from its last line", 448, 31000, false, 449},
                             WaitCase{"retrace end, second frame", 449 + 430, 0, false, 898},
                             // WaitRetraceStart outside: the next start; inside: the one after.
                             WaitCase{"retrace start, from the frame start", 0, 0, true, 405},
                             WaitCase{"retrace start, from mid-frame", 200, 5, true, 405},
                             WaitCase{"retrace start, from just before", 404, 31000, true, 405},
                             WaitCase{"retrace start, from its first moment", 405, 0, true, 449 + 405},
                             WaitCase{"retrace start, from inside", 440, 0, true, 449 + 405},
                             WaitCase{"retrace start, from the end of one", 449, 0, true, 449 + 405}));

TEST(RetraceWait, ConsecutiveWaitsAreOneFrameApart) {
  FakeBackend backend;
  PowerOn(backend);
  // 64 retraces, as the fade needs them: 63 frames and a bit, 0.912 s.
  for (int i = 0; i < 64; ++i) WaitRetraceStart();
  // The first wait ends in frame 0, so the 64th ends in frame 63: 63 * 14.268 ms + 12.870 ms =
  // 911.76 ms.
  EXPECT_EQ(machine::Now(), RetraceStartNs(63));
  EXPECT_NEAR(static_cast<double>(machine::Now()), 0.912e9, 0.001e9);
  WaitRetrace();
  WaitRetrace();
  // The clock stood at the start of retrace 63. The first WaitRetrace finishes that one, at
  // FrameNs(64), and the second sees retrace 64 through.
  EXPECT_EQ(machine::Now(), FrameNs(65));
}

TEST(TimedWaits, DelayAndDisplayWritesCostTheirTime) {
  FakeBackend backend;
  PowerOn(backend);
  Delay(250);
  EXPECT_EQ(machine::Now(), 250000000);
  EXPECT_EQ(backend.lastKind, machine::WaitKind::kDelay);
  DisplayWritten(kScreenBytes);  // 20 MB/s
  // The cost is added to the 250 ms already spent: 64000 bytes at 50 ns each are 3200000 ns.
  EXPECT_EQ(machine::Now(), 250000000 + 3200000);
  EXPECT_EQ(backend.lastKind, machine::WaitKind::kDisplayWrite);
  Delay(0);
  EXPECT_EQ(machine::Now(), 253200000);
}

// With this backend time moves only when something moves it, so a loop around ReadTicks would see
// the same count for ever if the call did not poll.
TEST(TimedWaits, PollingOperationsLetTheBackendMoveTime) {
  FakeBackend backend;
  PowerOn(backend);
  ReadTicks();
  ReadScanCode();
  int16_t x, y;
  uint16_t buttons;
  MouseGetState(x, y, buttons);
  // Each of the three calls polls exactly once, which puts the clock at 30000 ns.
  EXPECT_EQ(backend.polls, 3);
  EXPECT_EQ(machine::Now(), 3 * FakeBackend::kPollNs);
}

// A backend's quiet polls: before the time it named, a poll only moves the
// clock by the step, without the backend; at that time and after, the
// backend is asked again. The retrace observer sees every retrace start
// the polls pass, once each, as it would through the backend.
std::vector<int64_t> observedRetraces;
void ObserveRetrace(int64_t ns) { observedRetraces.push_back(ns); }

TEST(QuietPolls, MoveTheClockWithoutTheBackendUntilTheTimeNamed) {
  FakeBackend backend;
  PowerOn(backend);
  machine::SetQuietPolls(FakeBackend::kPollNs, 5 * FakeBackend::kPollNs + 1);
  for (int i = 0; i < 5; ++i) ReadScanCode();
  EXPECT_EQ(backend.polls, 0);
  EXPECT_EQ(machine::Now(), 5 * FakeBackend::kPollNs);
  // The sixth would end after the time named: the backend's.
  ReadTicks();
  int16_t x, y;
  uint16_t buttons;
  MouseGetState(x, y, buttons);
  EXPECT_EQ(backend.polls, 2);
  EXPECT_EQ(machine::Now(), 7 * FakeBackend::kPollNs);
}

TEST(QuietPolls, TheRetraceObserverSeesEveryRetraceStart) {
  FakeBackend backend;
  PowerOn(backend);
  observedRetraces.clear();
  machine::SetRetraceObserver(ObserveRetrace);
  machine::SetQuietPolls(FakeBackend::kPollNs, FrameNs(3));
  while (machine::Now() + FakeBackend::kPollNs < FrameNs(3)) ReadScanCode();
  machine::SetRetraceObserver(nullptr);
  EXPECT_EQ(observedRetraces, (std::vector<int64_t>{RetraceStartNs(0), RetraceStartNs(1), RetraceStartNs(2)}));
}

TEST(QuietPolls, EndWithAReset) {
  FakeBackend backend;
  PowerOn(backend);
  machine::SetQuietPolls(FakeBackend::kPollNs, int64_t{1} << 60);
  PowerOn(backend);
  ReadScanCode();
  EXPECT_EQ(backend.polls, 1);
}

TEST(Clock, NeverGoesBack) {
  FakeBackend backend;
  PowerOn(backend);
  machine::SetNow(5000);
  // An earlier time is ignored, not reported: the clock keeps its 5000.
  machine::SetNow(4000);
  EXPECT_EQ(machine::Now(), 5000);
}

// `clock` is the date and time at power-on, and `afterSeconds` is counted from there.
struct TickCase {
  const char* clock;
  double afterSeconds;
  uint32_t ticks;
};

class TicksTest : public testing::TestWithParam<TickCase> {};

TEST_P(TicksTest, CountsTheTimeOfDayAt1193182Over65536) {
  const TickCase& c = GetParam();
  FakeBackend backend;
  PowerOn(backend, {}, c.clock);
  EXPECT_EQ(machine::TicksAt(static_cast<int64_t>(c.afterSeconds * 1e9)), c.ticks)
      << c.clock << " + " << c.afterSeconds;
}

// ticks = seconds since midnight * 18.206512451171875, rounded down.
INSTANTIATE_TEST_SUITE_P(
    Table, TicksTest,
    testing::Values(TickCase{"1998-03-05 00:00:00", 0, 0}, TickCase{"1998-03-05 00:00:00", 0.054, 0},
                    TickCase{"1998-03-05 00:00:00", 0.055, 1}, TickCase{"1998-03-05 00:00:01", 0, 18},
                    TickCase{"1998-03-05 00:01:00", 0, 1092}, TickCase{"1998-03-05 01:00:00", 0, 65543},
                    TickCase{"1998-03-05 12:00:00", 0, 786521}, TickCase{"1998-03-05 23:59:59", 0, 1573024},
                    TickCase{"1998-03-05 23:59:59", 0.85, 1573039},
                    // 86399.9999 s would be 1573042.67: the count
                    // has rolled over at 1573040 already.
                    TickCase{"1998-03-05 23:59:59", 0.9999, 2},
                    // Midnight starts from 0 again.
                    TickCase{"1998-03-05 23:59:59", 1.0, 0}, TickCase{"1998-03-05 23:59:59", 2.0, 18}));

TEST(Ticks, ReadTicksFollowsTheClock) {
  FakeBackend backend;
  PowerOn(backend, {}, "1998-03-05 00:00:00");
  machine::SetNow(10LL * 1000000000);
  // 10 s give 182.065 ticks. The poll adds 10000 ns, far less than a tick, so the count stays at
  // 182.
  EXPECT_EQ(ReadTicks(), 182u);  // 10 s + one poll
}

// The expected date is listed as year, month, day, weekday, with Sunday as 0.
struct DateCase {
  const char* clock;
  double afterSeconds;
  DosDate date;
};

class DateTest : public testing::TestWithParam<DateCase> {};

TEST_P(DateTest, GivesTheCalendarDateAndWeekday) {
  const DateCase& c = GetParam();
  FakeBackend backend;
  PowerOn(backend, {}, c.clock);
  // GetDate takes no moment as TicksAt does, so the clock itself has to be moved. One second after
  // 23:59:59 is midnight, where the day, and with it the month or year, must carry.
  machine::SetNow(static_cast<int64_t>(c.afterSeconds * 1e9));
  DosDate d = GetDate();
  EXPECT_EQ(d.year, c.date.year) << c.clock;
  EXPECT_EQ(d.month, c.date.month) << c.clock;
  EXPECT_EQ(d.day, c.date.day) << c.clock;
  EXPECT_EQ(d.dayOfWeek, c.date.dayOfWeek) << c.clock;
}

INSTANTIATE_TEST_SUITE_P(Table, DateTest,
                         testing::Values(DateCase{"1998-03-05 12:00:00", 0, {1998, 3, 5, 4}},  // Thursday
                                         DateCase{"1998-03-08 12:00:00", 0, {1998, 3, 8, 0}},  // Sunday
                                         DateCase{"1998-03-07 23:59:59", 1, {1998, 3, 8, 0}},  // over midnight
                                         DateCase{"1998-02-28 23:59:59", 1, {1998, 3, 1, 0}},
                                         DateCase{"2000-02-28 23:59:59", 1, {2000, 2, 29, 2}},  // Tuesday
                                         DateCase{"1999-12-31 23:59:59", 1, {2000, 1, 1, 6}},   // Saturday
                                         DateCase{"1980-01-01 00:00:00", 0, {1980, 1, 1, 2}}));

TEST(TimeOfDay, GivesHoursToHundredths) {
  FakeBackend backend;
  PowerOn(backend, {}, "1998-03-05 13:45:07");
  machine::SetNow(2'567'000'000);  // 2.567 s on
  DosTime t = GetTime();
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 45);
  EXPECT_EQ(t.second, 9);
  // 7 s + 2.567 s = 9.567 s; the hundredths are cut off, not rounded to 57.
  EXPECT_EQ(t.hundredths, 56);
}

}  // namespace
