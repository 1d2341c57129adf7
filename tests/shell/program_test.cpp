#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "graphics/frame_buffer.h"
#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "records/hiscore_table.h"
#include "shell/event_log.h"
#include "shell/program.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_vuro.h"

namespace {

namespace fs = std::filesystem;

class CloseRequest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(vurotest::FreshDirectory("close"));
  }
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
  EXPECT_EXIT(
      {
        AfterHiscoresRead();
        SetVideoMode(kTextMode40);
        TextBackground(1);
        ShutDown();
        const std::string farewell = "tnx for playing vuro taplimo! 1.0 beta";
        bool ok = machine::Mode() == kTextMode80 && machine::TextColumns() == 80 &&
                  machine::CursorRow() == 1 && machine::CursorColumn() == 0;
        for (size_t i = 0; i < farewell.size(); ++i)
          ok = ok && machine::Text()[i * 2] == static_cast<uint8_t>(farewell[i]) &&
               (machine::Text()[i * 2 + 1] & 0xF0) == 0;
        Halt(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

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

}  // namespace
