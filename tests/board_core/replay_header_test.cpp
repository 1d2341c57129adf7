/*
 * Checks the reading and writing of a replay's header lines. The first test counts where the
 * header ends, the second expects a damaged header to be refused at its first bad line, and the
 * third writes a header and reads it back. ReadReplayHeader fills the header, the line number and
 * the error through references, so each case starts with fresh ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/core/base64.h"
#include "board/core/replay_header.h"

namespace {

const std::string kFirst = "# vuro replay 1\n";

// Where the input begins is what the server keeps its shot rule to: the
// first line and the comment lines right after it.
TEST(ReplayHeaderCore, CountsTheHeaderLines) {
  struct Case {
    const char* what;
    std::string text;
    bool present;
    int lines;
  } cases[] = {
      {"a plain script", "key enter\n# clock 1998-03-05 12:00:00\n", false, 0},
      {"a header alone, no last LF", kFirst + "# clock 1998-03-05 12:00:00", true, 2},
      {"a header, then input", kFirst + "# switches -l\n  # a comment\nwait 10\n# not the header\n", true, 3},
      {"a blank line ends it", kFirst + "\n# clock 1998-03-05 12:00:00\n", true, 1},
  };
  for (const Case& c : cases) {
    board::ReplayHeader header;
    int line = 0;
    std::string error;
    ASSERT_TRUE(board::ReadReplayHeader(c.text, header, line, error)) << c.what << ": " << error;
    EXPECT_EQ(header.present, c.present) << c.what;
    EXPECT_EQ(header.lines, c.lines) << c.what;
  }
}

TEST(ReplayHeaderCore, NamesTheFirstDamagedLine) {
  // The oversized file line holds 280 base64 characters, which stand for 280 / 4 * 3 = 210 bytes,
  // 3 over the 207 in the message.
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* error;
  } cases[] = {
      {"another format", "# vuro replay 2\n", 1, "replay format '2' is not 1"},
      {"a clock of another shape", kFirst + "# clock 1998-3-5 12:00\n", 2, "bad clock '1998-3-5 12:00'"},
      // The game's check of the calendar comes at its line, before a later fault.
      {"a checked clock", kFirst + "# clock 1998-02-30 12:00:00\n# file x AAAA\n", 2, "bad clock"},
      {"a checked machine", kFirst + "# machine cpu=z80\n# clock 1\n", 2, "bad machine line: no z80"},
      {"a switch badly escaped", kFirst + "# switches -l %4\n", 2, "bad switch '%4'"},
      {"another file", kFirst + "# file vuro.sav AAAA\n", 2, "another file than vuro.his"},
      {"two hiscore files", kFirst + "# file vuro.his AAAA\n# file vuro.his AAAA\n", 3, "a second vuro.his line"},
      {"not base64", kFirst + "# file vuro.his AA*A\n", 2, "bad vuro.his line: not base64"},
      {"over the table's size", kFirst + "# file vuro.his " + std::string(280, 'A') + "\n", 2,
       "bad vuro.his line: larger than 207 bytes"},
  };
  board::HeaderChecks checks;
  // Characters 5 to 9 are the month and day: 1998-02-30 gives 02-30, the one date refused here.
  // substr throws on a text shorter than 5, so the lone "1" after the bad machine line must not
  // get here: the reader has to stop a line earlier.
  checks.clock = [](std::string_view value, std::string&) { return value.substr(5, 5) != "02-30"; };
  checks.machine = [](std::string_view value, std::string& error) {
    // Skips "cpu=", so cpu=z80 leaves "no z80", which the reader is expected to put after its own
    // words.
    error = "no " + std::string(value.substr(4));
    return value.substr(4) != "z80";
  };
  for (const Case& c : cases) {
    board::ReplayHeader header;
    int line = 0;
    std::string error;
    EXPECT_FALSE(board::ReadReplayHeader(c.text, header, line, error, checks)) << c.what;
    EXPECT_EQ(line, c.line) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_FALSE(header.present) << c.what << ": nothing is kept of a damaged header";
  }
}

TEST(ReplayHeaderCore, ReadsBackWhatItWrites) {
  const std::string file(250, '\x07');  // more than the game reads of it
  const std::string text = board::ReplayHeaderText("1998-03-05 12:00:00.250", "cpu=386", {"-l", "a b#%"}, file) +
                           "wait 10\n";
  board::ReplayHeader header;
  int line = 0;
  std::string error;
  ASSERT_TRUE(board::ReadReplayHeader(text, header, line, error)) << error;
  EXPECT_EQ(header.clock, "1998-03-05 12:00:00.250");
  EXPECT_EQ(header.machine, "cpu=386");
  // The blank, '#' and '%' inside one switch must survive the escaping, or the line would split or
  // end there.
  EXPECT_EQ(header.switches, (std::vector<std::string>{"-l", "a b#%"}));
  EXPECT_EQ(header.hiscoreFile, file.substr(0, board::kReplayHiscoreLimit));
  // The first line, clock, machine, switches and file make five; "wait 10" is input and ends the
  // count.
  EXPECT_EQ(header.lines, 5);
}

}  // namespace
