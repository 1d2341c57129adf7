// The instant host input reaches the emulated PC, the same in every
// backend: each case feeds the schedule as a backend does and reads the
// instants back from the replay the recorder wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "platform/machine/input/host_input_schedule.h"
#include "platform/machine/replay/recorder.h"
#include "platform/machine/replay/script_reader.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_vuro.h"

namespace machine {

// Found by argument lookup: a failure shows the lines and instants.
inline void PrintTo(const InputEvent& event, std::ostream* out) {
  *out << "{" << ScriptLine(event) << " at " << event.atNs << " ns}";
}

}  // namespace machine

namespace {

using machine::HostInputSchedule;
using machine::InputEvent;
using machine::ProgramState;

// Instants are in nanoseconds; these two let the cases be written in microseconds and
// milliseconds.
constexpr int64_t kUs = 1000;
constexpr int64_t kMs = 1000 * kUs;

const InputEvent kPressA = InputEvent::Press(0x1E, 'a');
const InputEvent kReleaseA = InputEvent::Release(0x1E);
const InputEvent kPressB = InputEvent::Press(0x30, 'b');
const InputEvent kLeftDown = InputEvent::Button(0, true);
const InputEvent kLeftUp = InputEvent::Button(0, false);
const InputEvent kMotion = InputEvent::Motion(3, -2);
const InputEvent kClose = InputEvent::Close();

// The event is taken by value, so the shared constants above keep their own instant and can be
// reused in many cases.
InputEvent At(InputEvent event, int64_t ns) {
  event.atNs = ns;
  return event;
}

// What a backend does: the host hands input over, the backend settles it
// with the clock where it is, or a replay is played.
struct Push {
  // Host time matters only for input settled while the program awaits a key; input settled in a
  // running program goes by the clock alone.
  InputEvent input;
  int64_t hostNs;
};
// Fixes the instants of the input pushed so far. The clock and the program's state at this moment
// decide which rule applies.
struct Settle {
  int64_t clockNs;
  ProgramState state;
};
// Replayed events carry their own instants and need no Settle.
struct Play {
  std::vector<InputEvent> events;
};
using Step = std::variant<Push, Settle, Play>;

struct ScheduleCase {
  const char* name;
  std::vector<Step> steps;
  // In order of delivery, which can differ from the order of the steps once replay lines and live
  // input mix.
  std::vector<InputEvent> expected;  // with the instants they reach the PC at
};

constexpr ProgramState kRunning = ProgramState::kRunning;
constexpr ProgramState kAwaitingKey = ProgramState::kAwaitingKey;

// Live input lands on the next whole millisecond strictly after a base: the clock when running,
// the later of clock and host time when awaiting a key. So 12.5 ms and 12 ms both give 13, and a
// host time of 37.4 over a clock of 10 gives 38. The result is then raised to the instant of the
// host input before it, and a release to 40 ms after its press arrived: pressed at 11, released no
// earlier than 51. A release already due at 201 is left alone.
const ScheduleCase kCases[] = {
    {"running, input comes right after the clock",
     {Push{kPressA, 12 * kMs + 700 * kUs}, Settle{12 * kMs + 500 * kUs, kRunning}},
     {At(kPressA, 13 * kMs)}},
    {"running, a clock on a whole millisecond gives the next one",
     {Push{kPressA, 12 * kMs}, Settle{12 * kMs, kRunning}},
     {At(kPressA, 13 * kMs)}},
    {"running behind real time, input comes at the frame the player saw",
     {Push{kMotion, 900 * kMs}, Settle{12 * kMs + 500 * kUs, kRunning}},
     {At(kMotion, 13 * kMs)}},
    {"awaiting a key, a key comes at real time",
     {Push{kPressA, 37 * kMs + 400 * kUs}, Settle{10 * kMs, kAwaitingKey}},
     {At(kPressA, 38 * kMs)}},
    {"awaiting a key, never before the clock",
     {Push{kPressA, 20 * kMs}, Settle{40 * kMs + 100 * kUs, kAwaitingKey}},
     {At(kPressA, 41 * kMs)}},
    {"each input after its own host time",
     {Push{kPressA, 20 * kMs}, Push{kPressB, 25 * kMs + 1}, Settle{10 * kMs, kAwaitingKey}},
     {At(kPressA, 21 * kMs), At(kPressB, 26 * kMs)}},
    {"never before host input that came ahead of it",
     {Push{kPressA, 80 * kMs}, Settle{10 * kMs, kAwaitingKey}, Push{kMotion, 81 * kMs},
      Settle{10 * kMs + 10 * kUs, kRunning}},
     {At(kPressA, 81 * kMs), At(kMotion, 81 * kMs)}},
    {"a tap is held 40 ms from the instant its press reached the PC",
     {Push{kPressA, 5 * kMs}, Push{kReleaseA, 5 * kMs}, Settle{10 * kMs, kRunning}},
     {At(kPressA, 11 * kMs), At(kReleaseA, 51 * kMs)}},
    {"what comes behind a held release waits with it",
     {Push{kPressA, 5 * kMs}, Push{kReleaseA, 5 * kMs}, Push{kPressB, 6 * kMs}, Push{kClose, 6 * kMs},
      Settle{10 * kMs, kRunning}},
     {At(kPressA, 11 * kMs), At(kReleaseA, 51 * kMs), At(kPressB, 51 * kMs), At(kClose, 51 * kMs)}},
    {"a release long after its press goes by the rule alone",
     {Push{kLeftDown, 5 * kMs}, Settle{10 * kMs, kRunning}, Push{kLeftUp, 199 * kMs},
      Settle{200 * kMs + 5 * kUs, kRunning}},
     {At(kLeftDown, 11 * kMs), At(kLeftUp, 201 * kMs)}},
    {"a button is held as a key is",
     {Push{kLeftDown, 5 * kMs}, Settle{10 * kMs, kRunning}, Push{kLeftUp, 12 * kMs}, Settle{12 * kMs, kRunning}},
     {At(kLeftDown, 11 * kMs), At(kLeftUp, 51 * kMs)}},
    {"a close during a replay comes between its lines",
     {Play{{At(kPressA, 100 * kMs), At(kReleaseA, 150 * kMs)}}, Push{kClose, 120 * kMs},
      Settle{120 * kMs + 300 * kUs, kRunning}},
     {At(kPressA, 100 * kMs), At(kClose, 121 * kMs), At(kReleaseA, 150 * kMs)}},
    {"a replay's line at the same instant goes first",
     {Play{{At(kPressA, 121 * kMs)}}, Push{kClose, 120 * kMs}, Settle{120 * kMs + 300 * kUs, kRunning}},
     {At(kPressA, 121 * kMs), At(kClose, 121 * kMs)}},
    {"input not yet settled waits", {Push{kPressA, 5 * kMs}}, {}},
};

// Makes a failing case show its name instead of a dump of its bytes.
void PrintTo(const ScheduleCase& tested, std::ostream* out) { *out << tested.name; }

// The case's schedule delivered in full, as the recorder wrote it down.
std::vector<InputEvent> Delivered(const ScheduleCase& tested) {
  vurotest::StartMachine();
  const std::filesystem::path file = vurotest::FreshDirectory("schedule") / "session.replay";
  // Recording has to run before the first delivery, since the events are read back from this file
  // alone.
  machine::StartRecording(file.string(), "# vuro replay 1\n");
  HostInputSchedule schedule;
  // A step holds exactly one of the three kinds, so one branch runs for each step and the order of
  // the list is kept.
  for (const Step& step : tested.steps) {
    if (const Push* push = std::get_if<Push>(&step)) schedule.Push(push->input, push->hostNs);
    if (const Settle* settle = std::get_if<Settle>(&step)) schedule.Settle(settle->clockNs, settle->state);
    if (const Play* play = std::get_if<Play>(&step)) schedule.Play(play->events);
  }
  // NextAt has no value once nothing settled or replayed is left. Input that was pushed but not
  // settled does not count, so that case ends with an empty recording.
  while (const std::optional<int64_t> next = schedule.NextAt()) {
    EXPECT_GE(*next, machine::Now()) << "an instant before the clock";
    // Several events may share an instant, such as the three at 51 ms, so one call can deliver
    // more than one.
    EXPECT_GT(schedule.DeliverUntil(*next), 0);
    EXPECT_EQ(machine::Now(), *next) << "the clock stands at the instant delivered";
  }
  // The recording is closed before the file is read, so that the parser gets all of it.
  machine::StopRecording();
  std::vector<InputEvent> events;
  int line = 0;
  std::string error;
  // Parsing the recorder's own output also checks that the instants survive the trip through text.
  EXPECT_TRUE(machine::ParseScript(vurotest::ReadFile(file), events, line, error)) << line << ": " << error;
  return events;
}

class Schedule : public testing::TestWithParam<ScheduleCase> {};

// Comparing whole lists checks the order and number of events as well as their instants, so a lost
// or doubled event fails too.
TEST_P(Schedule, EachInputReachesThePcAtTheRulesInstant) { EXPECT_EQ(Delivered(GetParam()), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, Schedule, testing::ValuesIn(kCases), [](const auto& tested) {
  std::string name = tested.param.name;
  // GoogleTest allows only letters, digits and underscores in these names, so spaces and
  // punctuation become underscores. The cast is needed because isalnum is undefined for negative
  // char values.
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});

// Delivery stops at the moment asked for, and leaves the clock alone when
// nothing is due: a backend's wait moves it on itself.
TEST(Schedule, DeliversOnlyWhatIsDueByTheMomentAsked) {
  vurotest::StartMachine();
  HostInputSchedule schedule;
  schedule.Play({At(kPressA, 10 * kMs), At(kReleaseA, 20 * kMs)});
  // One nanosecond short of the press: nothing is due, and the clock must stay at 0 instead of
  // moving to the moment asked for.
  EXPECT_EQ(schedule.DeliverUntil(10 * kMs - 1), 0);
  EXPECT_EQ(machine::Now(), 0);
  // Asked for 15 ms, the schedule delivers the press and leaves the clock at 10 ms, the instant of
  // that event.
  EXPECT_EQ(schedule.DeliverUntil(15 * kMs), 1);
  EXPECT_EQ(machine::Now(), 10 * kMs);
  EXPECT_EQ(machine::KeysBuffered(), 1);
  // The replayed release stays at 20 ms, only 10 ms after its press: the 40 ms hold is not applied
  // to a replay's lines.
  EXPECT_EQ(schedule.NextAt(), 20 * kMs);
  EXPECT_EQ(schedule.DeliverUntil(20 * kMs), 1);
  EXPECT_TRUE(schedule.Empty());
}

}  // namespace
