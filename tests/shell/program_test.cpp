/*
 * Checks how the game ends when it is asked to close: through the window's close request, SIGTERM
 * or SIGHUP, at several points of a run. Each scenario runs in the child process of EXPECT_EXIT,
 * so the exit code and the files vuro.his and vuro.log are what the parent has to judge it by. A
 * request only takes effect once the platform notices it, which is why the scenarios go on to read
 * the ticks, shut down or wait for a key after raising it. The complete log is compared, so a
 * shut-down step that is missing, repeated or out of order fails the test.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "game/game_state.h"
#include "graphics/frame_buffer.h"
#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "records/hiscore_entry.h"
#include "records/hiscore_table.h"
#include "services/event_log.h"
#include "shell/program.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_vuro.h"

namespace {

namespace fs = std::filesystem;

class CloseRequest : public testing::Test {
 protected:
  // The game opens its files by relative name, so the child and the checks after it meet in this
  // fresh folder.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(vurotest::FreshDirectory("close"));
  }
  // Runs even after a failed ASSERT, so later tests start from the original folder.
  void TearDown() override { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

constexpr const char* kShutDownLog =
    "------>> log started on thursday, 5.3.1998\r\n"
    "  [shut] 80x25 resolution set.\r\n"
    "  [shut] memory deallocated.\r\n"
    "  [shut] animations unloaded.\r\n"
    "  [shut] hiscores saved.\r\n";

// The state the start-up leaves once the hiscores are read.
void AfterHiscoresRead() {
  vurotest::StartMachine();
  EnableLog();
  LogOpen("vuro.log");
  InitHiscoreTable();
  AllocatePictureBuffers();
}

TEST_F(CloseRequest, AfterTheHiscoresAreReadEndsThroughShutDown) {
  // A child that gets past its last statement without exiting also fails the test, so ReadTicks
  // must not return here.
  EXPECT_EXIT(
      {
        AfterHiscoresRead();
        SetVideoMode(kGraphicsMode);
        InstallCloseHandler();
        machine::RequestClose();
        ReadTicks();  // the platform notices the request here
      },
      testing::ExitedWithCode(0), "");
  // ShutDown saved the table.
  ASSERT_TRUE(fs::exists("vuro.his"));
  // 31 bytes of title, a key, 10 names of 13 bytes, 10 scores of 4, a second key and 4 zero bytes:
  // 31 + 1 + 130 + 40 + 1 + 4 = 207.
  EXPECT_EQ(fs::file_size("vuro.his"), 207u);
  EXPECT_EQ(vurotest::ReadFile("vuro.log"), kShutDownLog);
}

TEST_F(CloseRequest, WhileShutDownRunsFinishesItOnce) {
  EXPECT_EXIT(
      {
        AfterHiscoresRead();
        InstallCloseHandler();
        // Noticed inside ShutDown's first step; the handler goes on with
        // the later steps and releases nothing twice.
        machine::RequestClose();
        ShutDown();
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(fs::file_size("vuro.his"), 207u);
  EXPECT_EQ(vurotest::ReadFile("vuro.log"), kShutDownLog);
}

// A run on the blue 40-column display says goodbye on a black 80x25 screen.
TEST_F(CloseRequest, ShutDownLeavesTheFarewellOnBlackEightyColumns) {
  // ShutDown returns here, so the child can inspect the screen itself and report it by exit code,
  // 3 for a mismatch. A text cell is two bytes, character then attribute: the 'n' at i = 1 is byte
  // 2 and its attribute byte 3. The attribute's high four bits must be 0; the blue background set
  // before would leave 0x10 there.
  EXPECT_EXIT(
      {
        AfterHiscoresRead();
        SetVideoMode(kTextMode40);
        TextBackground(1);
        ShutDown();
        const std::string farewell = "tnx for playing vuro taplimo! 1.0 beta";
        bool ok = machine::Mode() == kTextMode80 && machine::TextColumns() == 80 && machine::CursorRow() == 1 &&
                  machine::CursorColumn() == 0;
        for (size_t i = 0; i < farewell.size(); ++i)
          ok = ok && machine::Text()[i * 2] == static_cast<uint8_t>(farewell[i]) &&
               (machine::Text()[i * 2 + 1] & 0xF0) == 0;
        Halt(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

// The exit code is 0 here too, so only the absent table and the log that stops after its first
// line tell this ending from a full ShutDown.
TEST_F(CloseRequest, BeforeTheHandlerIsInstalledEndsAtOnce) {
  EXPECT_EXIT(
      {
        AfterHiscoresRead();
        machine::RequestClose();
        ReadTicks();
      },
      testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists("vuro.his"));
  EXPECT_EQ(vurotest::ReadFile("vuro.log"), "------>> log started on thursday, 5.3.1998\r\n");
}

// Types the keys it was given at the prompt, then closes.
class SigningBackend final : public machine::Backend {
 public:
  // Waits jump straight to their end, and each poll adds 10000 ns so that a loop watching the
  // clock still sees time pass.
  void AdvanceTo(int64_t ns, machine::WaitKind) override { machine::SetNow(ns); }
  void Poll() override { machine::SetNow(machine::Now() + 10000); }
  void WaitForKey() override {
    if (typed_ < keys.size()) {
      const char c = keys[typed_++];
      // 0x1E and 0x30 are the PC scan codes of the A and B keys.
      machine::KeyPress(c == 'a' ? 0x1E : 0x30, static_cast<uint8_t>(c));
      return;
    }
    // Reached on every wait once the keys are used up; `close` must be set by then, as calling an
    // empty std::function throws.
    close();
  }
  std::string keys;  // 'a' and 'b' only
  std::function<void()> close;

 private:
  size_t typed_ = 0;
};

struct SigningCase {
  const char* keys;
  const char* how;
  int signal;  // 0: the window's close request
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SigningCase.
void PrintTo(const SigningCase& c, std::ostream* out) { *out << c.how << " after '" << c.keys << "'"; }

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class CloseWhileSigning : public CloseRequest, public testing::WithParamInterface<SigningCase> {};

// Sets the machine up by hand because StartMachine takes a script, not a backend. The clock is the
// same, so the log's first line matches.
TEST_P(CloseWhileSigning, EntersTheTextTypedSoFar) {
  const SigningCase& c = GetParam();
  EXPECT_EXIT(
      {
        SigningBackend backend;
        backend.keys = c.keys;
        backend.close = [&] {
          if (c.signal == 0) machine::RequestClose();
          else
            std::raise(c.signal);
        };
        machine::Settings settings;
        settings.video = machine::Video::kHeadless;
        int64_t start = 0;
        machine::ParseClock("1998-03-05 12:00:00", start);
        settings.clockStart = start;
        machine::Reset(settings, &backend);
        machine::InstallSignalHandlers();
        EnableLog();
        LogOpen("vuro.log");
        InitHiscoreTable();
        AllocatePictureBuffers();
        SetVideoMode(kGraphicsMode);
        InstallCloseHandler();
        Game().score = 5;
        ShowHiscores();
        Halt(3);  // the close was not acted on
      },
      testing::ExitedWithCode(0), "")
      << c.how;
  // With no keys typed the name is empty, which leaves two spaces in the log line after "[main]".
  const std::string name = std::string(c.keys) == "ab" ? "AB" : "";
  EXPECT_EQ(vurotest::ReadFile("vuro.log"),
            "------>> log started on thursday, 5.3.1998\r\n"
            "  [main] " +
                name + " get into hiscores.\r\n" +
                std::string(kShutDownLog).substr(std::strlen("------>> log started on thursday, 5.3.1998\r\n")))
      << c.how;
  // The child's memory is gone, so the table is loaded from the file into a new machine in this
  // process.
  vurotest::StartMachine();
  InitHiscoreTable();
  LoadHiscores("vuro.his");
  const HiscoreTable& table = Hiscores();
  EXPECT_EQ(std::string(table.names[0].characters, table.names[0].length), name) << c.how;
  // Copies: the packed fields are not aligned.
  EXPECT_EQ(int32_t{table.scores[0]}, 5) << c.how;
  // A second 5 here would mean the score was entered twice.
  EXPECT_EQ(int32_t{table.scores[1]}, 0) << c.how;
}

INSTANTIATE_TEST_SUITE_P(Table, CloseWhileSigning,
                         testing::Values(SigningCase{"ab", "window closed", 0}, SigningCase{"", "window closed", 0},
                                         SigningCase{"ab", "SIGTERM", SIGTERM}, SigningCase{"ab", "SIGHUP", SIGHUP}),
                         [](const testing::TestParamInfo<SigningCase>& param) {
                           // Test names may not hold spaces, and "window closed" occurs twice, so
                           // the index names the case.
                           return "Case" + std::to_string(param.index);
                         });

// A closed terminal at the menu: ShutDown saves the table.
TEST_F(CloseRequest, SighupEndsThroughShutDown) {
  EXPECT_EXIT(
      {
        AfterHiscoresRead();
        machine::InstallSignalHandlers();
        SetVideoMode(kGraphicsMode);
        InstallCloseHandler();
        std::raise(SIGHUP);
        ReadTicks();
        Halt(3);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(fs::file_size("vuro.his"), 207u);
  EXPECT_EQ(vurotest::ReadFile("vuro.log"), kShutDownLog);
}

}  // namespace
