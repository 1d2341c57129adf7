#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/replay/recorder.h"
#include "platform/machine/replay/replay_header.h"
#include "platform/machine/replay/script_reader.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_vuro.h"

namespace {

constexpr int64_t kMs = 1000000;
using Kind = machine::InputEvent::Kind;

// Whatever reaches the emulated PC, read back by the script reader, is the
// same input at the same moment.
TEST(Recorder, EveryInputReadsBackAsTheSameInputAtTheSameMoment) {
  vurotest::StartMachine();
  const std::filesystem::path file = vurotest::FreshDirectory("recorder") / "session.replay";
  machine::StartRecording(file.string(), "# vuro replay 1\n");
  machine::SetNow(5 * kMs);
  machine::KeyLatch(0x1D);     // ctrl: no script name
  machine::KeyPress(0x1E, 1);  // ctrl+a
  machine::KeyRelease(0x36);   // right shift: no script name either
  machine::SetNow(1250 * kMs);
  machine::MouseMoveTo(201, 7);  // an odd driver unit
  machine::MouseMoveTo(-1, 3);
  machine::MouseMotion(-4, 9);
  machine::MouseButton(1, true);
  machine::SetNow(1251 * kMs);
  machine::KeyPress(0x48, 0);  // up, extended
  machine::KeyTyped(0x84);     // a character of the host's layout
  machine::StopRecording();

  std::vector<machine::InputEvent> events;
  int line = 0;
  std::string error;
  ASSERT_TRUE(machine::ParseScript(vurotest::ReadFile(file), events, line, error)) << line << ": " << error;
  ASSERT_EQ(events.size(), 9u);
  EXPECT_EQ(events[0].atNs, 5 * kMs);
  EXPECT_EQ(events[0].kind, Kind::kLatch);
  EXPECT_EQ(events[0].scanCode, 0x1D);
  EXPECT_EQ(events[1].charCode, 1);
  EXPECT_TRUE(events[1].charGiven);
  EXPECT_EQ(events[2].kind, Kind::kRelease);
  EXPECT_EQ(events[2].scanCode, 0x36);
  EXPECT_EQ(events[3].atNs, 1250 * kMs);
  EXPECT_EQ(events[3].x, 201);
  EXPECT_EQ(events[3].y, 7);
  EXPECT_EQ(events[4].x, -1);
  EXPECT_EQ(events[5].kind, Kind::kMotion);
  EXPECT_EQ(events[5].dx, -4);
  EXPECT_EQ(events[5].dy, 9);
  EXPECT_EQ(events[6].kind, Kind::kButton);
  EXPECT_EQ(events[6].button, 1);
  EXPECT_TRUE(events[6].down);
  EXPECT_EQ(events[7].atNs, 1251 * kMs);
  EXPECT_EQ(events[7].scanCode, 0x48);
  EXPECT_EQ(events[7].charCode, 0);
  EXPECT_EQ(events[8].kind, Kind::kTyped);
  EXPECT_EQ(events[8].charCode, 0x84);
}

// The line written for an event is the line the reader turns back into
// it: one table of commands serves both.
TEST(ScriptLine, EveryEventReadsBackAsItself) {
  using machine::InputEvent;
  InputEvent shot;
  shot.kind = Kind::kShot;
  shot.file = "frame 1.png";
  const InputEvent cases[] = {
      InputEvent::Press(0x1E, 1),
      InputEvent::Press(0x48, 0),
      InputEvent::Latch(0x2A),
      InputEvent::Release(0x36),
      InputEvent::Typed(0x84),
      InputEvent::Motion(-4, 9),
      InputEvent::MoveTo(201, 7),
      InputEvent::MoveTo(-1, 0),
      InputEvent::MoveTo(-3, 2),
      InputEvent::Button(0, true),
      InputEvent::Button(1, false),
      InputEvent::Close(),
      shot,
  };
  for (const InputEvent& event : cases) {
    const std::string line = machine::ScriptLine(event);
    std::vector<InputEvent> events;
    int errorLine = 0;
    std::string error;
    ASSERT_TRUE(machine::ParseScript(line, events, errorLine, error)) << line << ": " << error;
    ASSERT_EQ(events.size(), 1u) << line;
    EXPECT_TRUE(events[0] == event) << line;
  }
  EXPECT_EQ(machine::ScriptLine(InputEvent::Screenshot()), "");
  EXPECT_EQ(machine::ScriptLine(InputEvent::CaptureToggle()), "");
}

// Switches are %XX-escaped in the header; either case of the hex digits
// is the same byte.
TEST(ReplayHeaderSwitches, EscapesDecodeInEitherCase) {
  machine::ReplayHeader header;
  int line = 0;
  std::string error;
  ASSERT_TRUE(machine::ReadReplayHeader("# vuro replay 1\n# switches a%2fb c%2Fd %25%20\n", header, line, error))
      << line << ": " << error;
  ASSERT_TRUE(header.switches.has_value());
  EXPECT_EQ(*header.switches, (std::vector<std::string>{"a/b", "c/d", "% "}));
}

// A damaged machine line is the replay's fault, not the environment's.
TEST(ReplayHeaderMachine, AnErrorNamesTheLineNotTheVariable) {
  for (const char* machineLine : {"cpu=386,turbo=yes", "cpu=987", "cpu", "dos=5,"}) {
    machine::ReplayHeader header;
    int line = 0;
    std::string error;
    EXPECT_FALSE(machine::ReadReplayHeader(std::string("# vuro replay 1\n# clock 1998-03-05 12:00:00\n# machine ") +
                                               machineLine + "\n",
                                           header, line, error));
    EXPECT_EQ(line, 3) << machineLine;
    EXPECT_EQ(error.rfind("bad machine line: ", 0), 0u) << error;
    EXPECT_EQ(error.find("VURO_MACHINE"), std::string::npos) << error;
  }
}

}  // namespace
