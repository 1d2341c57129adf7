/*
 * Checks the text of the event log: a dated header for each run, then indented lines ending in CR
 * LF. Each test works in a fresh current folder with the log enabled, sets the machine's clock,
 * writes through LogOpen and LogLine, and compares the whole file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "services/event_log.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_vuro.h"

namespace {

namespace fs = std::filesystem;

// Runs the log in a folder of its own, the current directory being where
// the game keeps "vuro.log".
class EventLog : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(vurotest::FreshDirectory("log"));
    EnableLog();
  }
  void TearDown() override { fs::current_path(previous_); }

  // One whole run of the log at the given clock. The result is the entire file, so it also holds
  // what earlier runs in the same folder left.
  static std::string RunOnce(const std::string& clock, const char* line) {
    vurotest::StartMachine({}, {}, clock);
    LogOpen("vuro.log");
    LogLine(line);
    LogClose();
    return vurotest::ReadFile("vuro.log");
  }

 private:
  fs::path previous_;
};

TEST_F(EventLog, HeaderNamesTheWeekdayAndTheDate) {
  // The second and third clocks are one second apart, across midnight from Sunday to Monday; day
  // and month have no leading zero.
  const struct {
    const char* clock;
    const char* header;
  } cases[] = {
      {"1998-03-05 12:00:00", "------>> log started on thursday, 5.3.1998"},
      {"1998-03-08 23:59:59", "------>> log started on sunday, 8.3.1998"},
      {"1998-03-09 00:00:00", "------>> log started on monday, 9.3.1998"},
      {"1998-03-07 08:00:00", "------>> log started on saturday, 7.3.1998"},
      {"2000-12-31 12:00:00", "------>> log started on sunday, 31.12.2000"},
  };
  for (const auto& c : cases) {
    // The log appends, so without this the second case would also read the first one's header.
    fs::remove("vuro.log");
    EXPECT_EQ(RunOnce(c.clock, "[init] x."), std::string(c.header) + "\r\n  [init] x.\r\n") << c.clock;
  }
}

TEST_F(EventLog, SecondRunAppends) {
  RunOnce("1998-03-05 12:00:00", "[shut] hiscores saved.");
  EXPECT_EQ(RunOnce("1998-03-06 09:30:00", "[init] system checked."),
            "------>> log started on thursday, 5.3.1998\r\n"
            "  [shut] hiscores saved.\r\n"
            "------>> log started on friday, 6.3.1998\r\n"
            "  [init] system checked.\r\n");
}

// The file is read while the log is still open, so a line held back until LogClose would fail
// here.
TEST_F(EventLog, LinesAreInTheFileBeforeItIsClosed) {
  vurotest::StartMachine();
  LogOpen("vuro.log");
  LogLine("[error] not enough memory.");
  EXPECT_EQ(vurotest::ReadFile("vuro.log"),
            "------>> log started on thursday, 5.3.1998\r\n  [error] not enough memory.\r\n");
  LogClose();
}

}  // namespace
