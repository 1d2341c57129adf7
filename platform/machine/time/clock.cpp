// The one emulated clock and everything derived from it: the VGA retrace
// timeline, the BIOS tick count, the DOS date and time of day.
#include <time.h>

#include <algorithm>
#include <ctime>
#include <limits>

#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/machine/time/civil_time.h"
#include "platform/platform.h"

namespace machine {

namespace internal {
// The emulated time in ns; read inline by the polls (machine_internal.h).
int64_t clockNow = 0;
int64_t observedRetraceDueNs = std::numeric_limits<int64_t>::max();
}  // namespace internal

namespace {

int64_t& now = internal::clockNow;

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kSecondsPerDay = 86400;

// A line lasts kLineDenominator/kLineNumerator ns.
constexpr int64_t kLineNumerator = kVgaLinesPerPeriod;
constexpr int64_t kLineDenominator = kVgaPeriodNs;
constexpr int64_t kLinesPerFrame = kVgaLinesPerFrame;
constexpr int64_t kFirstRetraceLine = kLinesPerFrame - 44;

constexpr int64_t kDisplayNsPerByte = 50;  // 20 MB/s

int64_t startSeconds = 0;     // emulated local time at clock 0, seconds since 1970
int64_t startFractionNs = 0;  // and the whole milliseconds past that second
RetraceObserver retraceObserver = nullptr;
int64_t nextObservedRetrace = 0;  // the first retrace start after `now`
MomentObserver momentObserver = nullptr;
int64_t observedMoment = 0;

// Where a move of the clock has more to do than set it (a retrace or a
// moment observed), for the polls.
void NoteObservedRetraceDue() {
  int64_t due = retraceObserver != nullptr ? nextObservedRetrace : std::numeric_limits<int64_t>::max();
  if (momentObserver != nullptr) due = std::min(due, observedMoment);
  internal::observedRetraceDueNs = due;
}

// One move of the clock, as the retrace observer sees it.
void MoveTo(int64_t ns) {
  if (retraceObserver != nullptr && ns >= nextObservedRetrace) {
    retraceObserver(nextObservedRetrace);
    nextObservedRetrace = NextRetraceStart(ns + 1);
    NoteObservedRetraceDue();
  }
  now = ns;
}

// Index of the line being scanned at `ns` (exact, no overflow for any int64).
int64_t LineAt(int64_t ns) {
  return (ns / kLineDenominator) * kLineNumerator + (ns % kLineDenominator) * kLineNumerator / kLineDenominator;
}

// The first nanosecond of line `line`.
int64_t LineStart(int64_t line) {
  int64_t whole = (line / kLineNumerator) * kLineDenominator;
  int64_t part = (line % kLineNumerator) * kLineDenominator;
  return whole + (part + kLineNumerator - 1) / kLineNumerator;
}

// The host's local time now, as seconds since 1970 of the local calendar,
// and its whole milliseconds.
int64_t HostLocalSeconds(int& milliseconds) {
  timespec host{};
  clock_gettime(CLOCK_REALTIME, &host);
  milliseconds = static_cast<int>(host.tv_nsec / 1000000);
  std::tm local{};
  if (localtime_r(&host.tv_sec, &local) == nullptr) return static_cast<int64_t>(host.tv_sec);
  return civil::DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * kSecondsPerDay +
         local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace

int64_t Now() { return now; }

void SetNow(int64_t ns) {
  if (ns <= now) return;
  // A move past the observed moment stops there first: the observer sees
  // the screen the moment shows, with the clock standing at it.
  while (momentObserver != nullptr && ns >= observedMoment) {
    const MomentObserver observer = momentObserver;
    momentObserver = nullptr;
    NoteObservedRetraceDue();
    if (observedMoment > now) MoveTo(observedMoment);
    observer();
  }
  if (ns > now) MoveTo(ns);
}

void SetMomentObserver(int64_t ns, MomentObserver observer) {
  observedMoment = ns;
  momentObserver = observer;
  NoteObservedRetraceDue();
}

void SetRetraceObserver(RetraceObserver observer) {
  retraceObserver = observer;
  nextObservedRetrace = NextRetraceStart(now + 1);
  NoteObservedRetraceDue();
}

bool InRetrace(int64_t ns) { return LineAt(ns) % kLinesPerFrame >= kFirstRetraceLine; }

int64_t VgaFrameAt(int64_t ns) { return LineAt(ns) / kLinesPerFrame; }

int64_t NextRetraceStart(int64_t ns) {
  int64_t frame = LineAt(ns) / kLinesPerFrame;
  int64_t start = LineStart(frame * kLinesPerFrame + kFirstRetraceLine);
  if (start >= ns) return start;
  return LineStart((frame + 1) * kLinesPerFrame + kFirstRetraceLine);
}

int64_t NextRetraceEnd(int64_t ns) {
  int64_t frame = LineAt(ns) / kLinesPerFrame;
  // The bit turns 0 as a frame begins (not at the very first one, clock 0).
  int64_t frameStart = LineStart(frame * kLinesPerFrame);
  if (frame > 0 && frameStart == ns) return ns;
  return LineStart((frame + 1) * kLinesPerFrame);
}

void ClockStart(int64_t& secondsSinceEpoch, int& milliseconds) {
  secondsSinceEpoch = startSeconds;
  milliseconds = static_cast<int>(startFractionNs / 1000000);
}

CivilTime TimeAt(int64_t ns) {
  ns += startFractionNs;
  int64_t seconds = startSeconds + ns / kNsPerSecond;
  int64_t days = seconds / kSecondsPerDay;
  int64_t ofDay = seconds % kSecondsPerDay;
  civil::Date date = civil::CivilFromDays(days);
  CivilTime t{};
  t.year = date.year;
  t.month = date.month;
  t.day = date.day;
  t.dayOfWeek = civil::DayOfWeek(days);
  t.hour = static_cast<int>(ofDay / 3600);
  t.minute = static_cast<int>(ofDay / 60 % 60);
  t.second = static_cast<int>(ofDay % 60);
  t.nanosecond = static_cast<int>(ns % kNsPerSecond);
  return t;
}

uint32_t TicksAt(int64_t ns) {
  ns += startFractionNs;
  int64_t seconds = startSeconds + ns / kNsPerSecond;
  __int128 ofDayNs = static_cast<__int128>(seconds % kSecondsPerDay) * kNsPerSecond + ns % kNsPerSecond;
  __int128 ticks = ofDayNs * kPitHz / (static_cast<__int128>(65536) * kNsPerSecond);
  // The BIOS rolls its count over at 1800B0h; the last ~0.14 s of a day
  // therefore count 0, 1, 2 before midnight starts again from 0.
  return static_cast<uint32_t>(ticks % kTicksPerDay);
}

namespace internal {

void ResetClock(std::optional<int64_t> clockStart, int milliseconds) {
  now = 0;
  retraceObserver = nullptr;
  momentObserver = nullptr;
  NoteObservedRetraceDue();
  if (!clockStart) {
    startSeconds = HostLocalSeconds(milliseconds);
  } else {
    startSeconds = *clockStart;
  }
  startFractionNs = static_cast<int64_t>(milliseconds) * 1000000;
}

}  // namespace internal

}  // namespace machine

using machine::internal::EnterOperation;
using machine::internal::WaitUntil;

void WaitRetrace() {
  EnterOperation();
  int64_t t = machine::Now();
  // Bit 3 must be seen 1, then 0.
  int64_t target = machine::InRetrace(t) ? machine::NextRetraceEnd(t)
                                         : machine::NextRetraceEnd(machine::NextRetraceStart(t));
  WaitUntil(target, machine::WaitKind::kRetrace);
}

void WaitRetraceStart() {
  EnterOperation();
  int64_t t = machine::Now();
  // Bit 3 must be seen 0, then 1.
  int64_t target = machine::InRetrace(t) ? machine::NextRetraceStart(machine::NextRetraceEnd(t))
                                         : machine::NextRetraceStart(t);
  WaitUntil(target, machine::WaitKind::kRetrace);
}

void Delay(uint16_t ms) {
  EnterOperation();
  WaitUntil(machine::Now() + static_cast<int64_t>(ms) * 1000000, machine::WaitKind::kDelay);
}

void DisplayWritten(uint32_t bytes) {
  EnterOperation();
  WaitUntil(machine::Now() + static_cast<int64_t>(bytes) * machine::kDisplayNsPerByte,
            machine::WaitKind::kDisplayWrite);
}

uint32_t ReadTicks() {
  EnterOperation();
  machine::internal::PollBackend();
  return machine::TicksAt(machine::Now());
}

DosDate GetDate() {
  EnterOperation();
  machine::CivilTime t = machine::TimeAt(machine::Now());
  return DosDate{static_cast<uint16_t>(t.year), static_cast<uint8_t>(t.month), static_cast<uint8_t>(t.day),
                 static_cast<uint8_t>(t.dayOfWeek)};
}

DosTime GetTime() {
  EnterOperation();
  machine::CivilTime t = machine::TimeAt(machine::Now());
  return DosTime{static_cast<uint8_t>(t.hour), static_cast<uint8_t>(t.minute), static_cast<uint8_t>(t.second),
                 static_cast<uint8_t>(t.nanosecond / 10000000)};
}
