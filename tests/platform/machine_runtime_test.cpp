// Program end, close requests, the random generator, the command line and
// the power-on state.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "tests/platform/machine_fake_backend.h"

namespace {

using machinetest::FakeBackend;
using machinetest::PowerOn;

// These tests end the emulated program in several ways, then check the random generator, the
// command line and a reset. The machine's state is global, so each test starts with Reset or
// PowerOn, which also attaches a backend to play the host: it moves the clock with SetNow and
// supplies keys or close requests. EXPECT_EXIT runs its statement in a child process and matches
// the child's exit code and stderr, so the handlers and backends here report through stderr. What
// the child does to the machine does not reach the parent, which can go on to another check.
class RecordingBackend final : public machine::Backend {
 public:
  void AdvanceTo(int64_t ns, machine::WaitKind) override { machine::SetNow(ns); }
  void Poll() override {}
  void WaitForKey() override { machine::KeyPress(0x1C, 0x0D); }
  void Shutdown() override { std::fputs("backend shut down\n", stderr); }
};

using RuntimeDeathTest = testing::Test;

TEST_F(RuntimeDeathTest, HaltEndsWithItsCodeAfterTheBackendShutsDown) {
  RecordingBackend backend;
  machine::Settings settings;
  machine::Reset(settings, &backend);
  EXPECT_EXIT(Halt(7), testing::ExitedWithCode(7), "backend shut down");
  EXPECT_EXIT(RuntimeError(101), testing::ExitedWithCode(101), "backend shut down");
}

// The handler returns without halting, so exit code 0 in the tests that use it comes from the
// machine. Its last line shows that both platform calls returned although a close was under way.
void CloseHandler() {
  std::fputs("handler ran\n", stderr);
  // The handler may use the platform while it ends the program its way.
  WaitRetrace();
  ConsoleWrite("bye", true);
  std::fputs("handler done\n", stderr);
}

// The second request is acted on in WaitRetrace, so the last line must not appear.
void CloseHandlerInterrupted() {
  std::fputs("handler ran\n", stderr);
  machine::RequestClose();  // asked again while closing
  WaitRetrace();
  std::fputs("handler done\n", stderr);
}

TEST_F(RuntimeDeathTest, CloseRequestWithoutHandlerEndsAtTheNextOperation) {
  FakeBackend backend;
  PowerOn(backend);
  machine::RequestClose();
  // The empty pattern accepts any stderr output; the exit code alone is checked.
  EXPECT_EXIT(ReadTicks(), testing::ExitedWithCode(0), "");
  // Nothing happens before the next operation.
  EXPECT_EQ(machine::Now(), 0);
}

TEST_F(RuntimeDeathTest, CloseRequestEndsAQuietPollToo) {
  FakeBackend backend;
  PowerOn(backend);
  // The shift needs a 64-bit operand, as 1 << 60 does not fit an int.
  machine::SetQuietPolls(FakeBackend::kPollNs, int64_t{1} << 60);
  ReadScanCode();
  machine::RequestClose();
  EXPECT_EXIT(ReadScanCode(), testing::ExitedWithCode(0), "");
}

TEST_F(RuntimeDeathTest, CloseRequestRunsTheHandlerOnceThenHalts) {
  FakeBackend backend;
  PowerOn(backend);
  SetCloseHandler(CloseHandler);
  machine::RequestClose();
  EXPECT_EXIT(Delay(10), testing::ExitedWithCode(0), "handler ran\nhandler done\n");
}

TEST_F(RuntimeDeathTest, SecondCloseRequestWhileTheHandlerRunsHaltsAtOnce) {
  FakeBackend backend;
  PowerOn(backend);
  SetCloseHandler(CloseHandlerInterrupted);
  machine::RequestClose();
  // The $ is what proves the halt came at once: had the handler gone on, "handler done" would
  // follow and the match would fail.
  EXPECT_EXIT(ReadScanCode(), testing::ExitedWithCode(0), "handler ran\n$");
}

// raise returns only after the signal handler has run, so "still running" shows that the signal
// itself ends nothing and ReadTicks acts on the request. Code 3 is reached only if ReadTicks
// returns, and fails the test. Called inside EXPECT_EXIT, this installs the signal handlers in the
// child alone.
void RaiseThenPoll(int signal) {
  machine::InstallSignalHandlers();
  std::raise(signal);
  std::fputs("still running\n", stderr);
  ReadTicks();
  std::_Exit(3);
}

TEST_F(RuntimeDeathTest, SigintSigtermAndSighupAreCloseRequests) {
  FakeBackend backend;
  PowerOn(backend);
  SetCloseHandler(CloseHandler);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(RaiseThenPoll(signal), testing::ExitedWithCode(0), "still running\nhandler ran\nhandler done\n")
        << signal;
  }
}

// The window is closed while the program waits for the retrace.
class ClosingBackend final : public machine::Backend {
 public:
  // The clock is moved before the close is asked for, so the wait has reached its moment when the
  // request is found.
  void AdvanceTo(int64_t ns, machine::WaitKind) override {
    machine::SetNow(ns);
    machine::RequestClose();
  }
  void Poll() override {}
  // No key is supplied, so ReadKey has nothing to return and must act on the request.
  void WaitForKey() override { machine::RequestClose(); }
};

void WaitThenReport() {
  WaitRetrace();
  std::fputs("went on\n", stderr);
  std::_Exit(3);
}

void ReadKeyThenReport() {
  ReadKey();
  std::fputs("went on\n", stderr);
  std::_Exit(3);
}

void QuietHandler() { std::fputs("handler ran\n", stderr); }

// The anchors make the handler's line the whole of stderr, so "went on" from a wait that returned
// to its caller would fail the match, as would exit code 3.
TEST_F(RuntimeDeathTest, ACloseDuringAWaitIsActedOnWhenTheWaitReturns) {
  ClosingBackend backend;
  machine::Reset(machine::Settings{}, &backend);
  SetCloseHandler(QuietHandler);
  EXPECT_EXIT(WaitThenReport(), testing::ExitedWithCode(0), "^handler ran\n$");
  EXPECT_EXIT(ReadKeyThenReport(), testing::ExitedWithCode(0), "^handler ran\n$");
}

// The cast decides which catch applies: a thrown uint8_t would not be caught by catch (int).
[[noreturn]] void ThrowExitCode(uint8_t code) { throw static_cast<int>(code); }

TEST(Halt, CanHandBackToAHarness) {
  FakeBackend backend;
  PowerOn(backend);
  machine::SetHaltHandler(ThrowExitCode);
  // No uint8_t code can be -1, so this value would show that nothing was thrown.
  int code = -1;
  try {
    RuntimeError(203);
  } catch (int thrown) {
    code = thrown;
  }
  // The handler is global; left in place, it would throw at a later halt where nothing catches it.
  machine::SetHaltHandler(nullptr);
  EXPECT_EQ(code, 203);
}

TEST(Random, StaysInRangeAndReachesEveryValue) {
  FakeBackend backend;
  PowerOn(backend);
  SeedRandom();
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(1), 0);
  std::set<uint16_t> seen;
  // About 200 draws fall to each of the ten values, so a missing one means it cannot be reached,
  // not bad luck.
  for (int i = 0; i < 2000; ++i) {
    uint16_t value = Random(10);
    ASSERT_LT(value, 10);
    seen.insert(value);
  }
  EXPECT_EQ(seen.size(), 10u);
  for (int i = 0; i < 2000; ++i) ASSERT_LT(Random(65535), 65535);
}

// Each call goes on from where the generator stands, so two lists agree only if it was seeded
// alike before both.
std::vector<uint16_t> Draws(int count) {
  std::vector<uint16_t> values;
  for (int i = 0; i < count; ++i) values.push_back(Random(360));
  return values;
}

TEST(Random, SeedingFromTheSameTimeRepeatsTheSequence) {
  FakeBackend backend;
  PowerOn(backend);
  SeedRandom();
  std::vector<uint16_t> first = Draws(20);
  SeedRandom();  // same clock, same time of day
  EXPECT_EQ(Draws(20), first);
  machine::SetNow(10'000'000);  // one hundredth later
  SeedRandom();
  EXPECT_NE(Draws(20), first);
  // PowerOn sets the clock back to 0, which undoes the hundredth of a second added above.
  PowerOn(backend);
  SeedRandom();
  EXPECT_EQ(Draws(20), first);  // a new run at the same time: the same run
}

TEST(CommandLine, NumbersParametersFromOne) {
  FakeBackend backend;
  PowerOn(backend);
  EXPECT_EQ(ParamCount(), 0u);
  machine::SetCommandLine({"-L", "-c64"});
  EXPECT_EQ(ParamCount(), 2u);
  EXPECT_EQ(ParamStr(1), "-L");
  EXPECT_EQ(ParamStr(2), "-c64");
  EXPECT_EQ(ParamStr(3), "");
}

// The first half moves each checked part away from its starting state, so that a part the reset
// missed would show in the second half.
TEST(PowerOn, ResetReturnsEveryPartToItsStartingState) {
  FakeBackend backend;
  machine::Profile small;
  small.memory = 1000;
  small.cpu = machine::Cpu::k8086;
  PowerOn(backend, small);
  testing::internal::CaptureStdout();
  ConsoleWrite("text", true);
  testing::internal::GetCapturedStdout();
  SetVideoMode(kGraphicsMode);
  DisplayMemory()[0] = 1;
  SetDacColour(0, 63, 63, 63);
  // A key with character 0 is read in two steps, first 0 and then its scan code. One ReadKey
  // leaves 0x48 pending, which the last check would get in place of 'b'.
  machine::KeyPress(0x48, 0);
  ReadKey();  // leaves the scan code pending
  machine::KeyPress(0x1E, 'a');
  machine::MouseMoveTo(0, 0);
  MouseSetRange(0, 0, 10, 10);
  AllocateBlock(100);
  TextBackground(1);
  machine::SetNow(123456789);
  machine::SetCommandLine({"-L"});

  PowerOn(backend);
  EXPECT_EQ(machine::Now(), 0);
  EXPECT_EQ(machine::Mode(), kTextMode80);
  EXPECT_EQ(machine::Text()[0], ' ');
  EXPECT_EQ(machine::Text()[2], ' ');
  EXPECT_EQ(machine::CursorColumn(), 0);
  EXPECT_EQ(machine::CursorRow(), 0);
  EXPECT_EQ(machine::Display()[0], 0);
  EXPECT_EQ(machine::Dac()[0], 0);
  EXPECT_EQ(machine::Dac()[20 * 3 + 1], 21);  // text colours
  EXPECT_EQ(machine::KeysBuffered(), 0);
  EXPECT_EQ(ReadScanCode(), 0);
  EXPECT_EQ(machine::Mouse().x, 320);
  EXPECT_EQ(machine::Mouse().y, 100);
  // The range of 10 by 10 set earlier would have stopped the pointer at 10; the full width lets it
  // reach 639.
  machine::MouseMoveTo(1000, 1000);
  EXPECT_EQ(machine::Mouse().x, 639);
  EXPECT_EQ(FreeMemory(), 600000u);
  // An 8086 reads the top four flag bits as ones, so zeros show that the small profile's CPU is
  // gone.
  EXPECT_EQ(ReadFlags() & 0xF000, 0);  // no longer an 8086
  EXPECT_EQ(ParamCount(), 0u);
  testing::internal::CaptureStdout();
  ConsoleWrite("x", false);
  testing::internal::GetCapturedStdout();
  // Text memory alternates character and attribute, so index 1 is the first cell's colour. With
  // background 1 still set it would be 0x17.
  EXPECT_EQ(machine::Text()[1], 0x07);  // black background again
  backend.pendingKeys.push_back({0x1E, 'b'});
  EXPECT_EQ(ReadKey(), 'b');  // no scan code left over from before
}

}  // namespace
