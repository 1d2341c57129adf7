/*
 * Checks how script text becomes a list of timed input events, and how faulty text is refused with
 * a line number and a message. Parse turns a script that must be valid into events, whose times
 * come from a cursor that waits, keys, typed characters and clicks move forward. A table of faulty
 * scripts covers the refusals. One test reads the same text from a file through ScriptReader and
 * expects the events that parsing the whole string gives.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <filesystem>
#include <memory>

#include "platform/headless/headless.h"
#include "platform/machine/input/keyboard_layout.h"
#include "platform/machine/replay/replay_header.h"
#include "tests/support/run_vuro.h"

namespace {

using headless::Event;
using Kind = headless::Event::Kind;

constexpr int64_t kMs = 1000000;

// A refused script is reported with its line and message, but the test goes on, because a function
// that returns a value cannot use ASSERT. Tests that index the result therefore check its size
// first.
std::vector<Event> Parse(const std::string& script) {
  std::vector<Event> events;
  int line = -1;
  std::string error;
  EXPECT_TRUE(headless::ParseScript(script, events, line, error)) << "line " << line << ": " << error;
  return events;
}

struct BadLine {
  const char* script;
  // Counted from 1.
  int line;
  const char* errorPart;  // a word the message must contain
};

// GoogleTest finds this by argument type and prints the script text when a case fails, in place of
// the struct's raw bytes.
void PrintTo(const BadLine& bad, std::ostream* out) { *out << '"' << bad.script << '"'; }

// Carries no state; TEST_P needs a fixture class to supply GetParam.
class ScriptErrors : public testing::TestWithParam<BadLine> {};

TEST_P(ScriptErrors, NameTheLineAndTheFault) {
  const BadLine& bad = GetParam();
  std::vector<Event> events;
  int line = 0;
  std::string error;
  EXPECT_FALSE(headless::ParseScript(bad.script, events, line, error));
  EXPECT_EQ(line, bad.line) << error;
  EXPECT_NE(error.find(bad.errorPart), std::string::npos) << error;
  // A fault discards the whole script. In the entry that fails on its third line, the valid keys a
  // and b before it must not come out either.
  EXPECT_TRUE(events.empty());
}

// Test names are built from the index because the scripts hold characters that test names may not
// contain. Inserting an entry renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptErrors,
    testing::Values(
        BadLine{"jump 3", 1, "jump"},                                      // unknown command
        BadLine{"wait 10\n\n# note\nwiat 5", 4, "wiat"},                   // blank and comment lines count
        BadLine{"wait\n", 1, "missing"},                                   // missing argument
        BadLine{"wait 1x", 1, "1x"},                                       // bad number
        BadLine{"wait -5", 1, "-5"},                                       // waits go forward only
        BadLine{"wait 1234567890", 1, "1234567890"},                       // out of range
        BadLine{"wait 10 20", 1, "20"},                                    // trailing garbage
        BadLine{"key", 1, "missing"}, BadLine{"key f13", 1, "f13"},        // unknown key
        BadLine{"key Enter", 1, "Enter"},                                  // names are lower case
        BadLine{"key a b", 1, "b"}, BadLine{"press rshift", 1, "rshift"},  // not a script key
        BadLine{"release", 1, "missing"}, BadLine{"type", 1, "missing"},
        BadLine{"type caf\xc3\xa9", 1, "character"},  // nothing types it
        BadLine{"mouse 10", 1, "missing"}, BadLine{"mouse 10 y", 1, "'y'"}, BadLine{"mouse 1 2 3", 1, "3"},
        BadLine{"move 5 --5", 1, "--5"}, BadLine{"button middle down", 1, "middle"},
        BadLine{"button left", 1, "missing"}, BadLine{"button right sideways", 1, "sideways"},
        BadLine{"button left up now", 1, "now"}, BadLine{"click twice", 1, "twice"}, BadLine{"shot", 1, "missing"},
        BadLine{"shot   # no name", 1, "missing"}, BadLine{"key a\r\nkey b\r\nkey ?!\r\n", 3, "?!"},
        // The forms replays are written in.
        BadLine{"press a 256", 1, "256"},  // a character code is a byte
        BadLine{"press a -1", 1, "-1"}, BadLine{"press a 97 98", 1, "98"},
        BadLine{"release a 97", 1, "97"},                                    // a release buffers nothing
        BadLine{"press 0x80", 1, "0x80"},                                    // make codes only
        BadLine{"press 0x00", 1, "0x00"}, BadLine{"press 0x1D", 1, "0x1D"},  // lower-case hex
        BadLine{"mouse 10.25 4", 1, "10.25"},                                // halves only
        BadLine{"move 1.5 0", 1, "1.5"},                                     // mickeys are whole
        BadLine{"close now", 1, "now"}, BadLine{"char 256", 1, "256"}, BadLine{"char", 1, "missing"},
        // A replay comes from outside: its shots stay in the current folder.
        BadLine{"# vuro replay 1\nshot ../escaped", 2, "'../escaped'"},
        BadLine{"# vuro replay 1\n# switches\nwait 5\nshot /absolute/victim.png", 4, "'/absolute/victim.png'"},
        BadLine{"# vuro replay 1\nshot here/there", 2, "'here/there'"}, BadLine{"# vuro replay 1\nshot ..", 2, "'..'"}),
    [](const testing::TestParamInfo<BadLine>& tested) { return "Case" + std::to_string(tested.index); });

TEST(Script, EmptyCommentsAndBlankLinesGiveNoEvents) {
  EXPECT_TRUE(Parse("").empty());
  EXPECT_TRUE(Parse("\n   \n# only a comment\n\t# indented comment\r\n").empty());
}

TEST(Script, KeyPressesReleasesFiftyMsLaterAndMovesTheCursor100Ms) {
  std::vector<Event> events = Parse("key a\nwait 20 # pause\nkey enter\n");
  // The second press comes at 120 ms: the first key moves the cursor by 100 ms and the wait adds
  // 20. The release at 50 ms does not move it.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, Kind::kPress);
  EXPECT_EQ(events[0].atNs, 0);
  EXPECT_EQ(events[0].scanCode, 0x1E);
  EXPECT_EQ(events[0].charCode, 'a');
  EXPECT_EQ(events[1].kind, Kind::kRelease);
  EXPECT_EQ(events[1].atNs, 50 * kMs);
  EXPECT_EQ(events[1].scanCode, 0x1E);
  EXPECT_EQ(events[2].kind, Kind::kPress);
  EXPECT_EQ(events[2].atNs, 120 * kMs);
  EXPECT_EQ(events[2].scanCode, 0x1C);
  EXPECT_EQ(events[2].charCode, 13);
  EXPECT_EQ(events[3].atNs, 170 * kMs);
}

TEST(Script, TypeAddsShiftForCharactersThatNeedIt) {
  std::vector<Event> events = Parse("type aB!\n");
  struct Expected {
    Kind kind;
    int64_t atMs;
    uint8_t scanCode, charCode;
  };
  // Shift goes down before its character and up after it, at the same times, so the order of
  // events matters as well as their times. Each shifted character gets its own pair: B and !
  // follow each other, yet shift is released at 150 ms and pressed again at 200 ms.
  const Expected expected[] = {
      {Kind::kPress, 0, 0x1E, 'a'},   {Kind::kRelease, 50, 0x1E, 0},  {Kind::kPress, 100, 0x2A, 0},
      {Kind::kPress, 100, 0x30, 'B'}, {Kind::kRelease, 150, 0x30, 0}, {Kind::kRelease, 150, 0x2A, 0},
      {Kind::kPress, 200, 0x2A, 0},   {Kind::kPress, 200, 0x02, '!'}, {Kind::kRelease, 250, 0x02, 0},
      {Kind::kRelease, 250, 0x2A, 0},
  };
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].kind, expected[i].kind);
    EXPECT_EQ(events[i].atNs, expected[i].atMs * kMs);
    EXPECT_EQ(events[i].scanCode, expected[i].scanCode);
    // Only presses carry a character code worth comparing; the zeros given for releases in the
    // table are fillers.
    if (events[i].kind == Kind::kPress) {
      EXPECT_EQ(events[i].charCode, expected[i].charCode);
    }
  }
}

TEST(Script, TypeKeepsInnerSpacesAndDropsTheComment) {
  std::vector<Event> events = Parse("type a  b # signed\nkey z");
  std::vector<uint8_t> presses;
  for (const Event& event : events)
    if (event.kind == Kind::kPress) presses.push_back(event.charCode);
  EXPECT_EQ(presses, (std::vector<uint8_t>{'a', ' ', ' ', 'b', 'z'}));
  // Four characters, both inner spaces included, take 400 ms, so z is pressed at 400 and released
  // at 450. If the space before the comment were typed too, both would come 100 ms later.
  EXPECT_EQ(events.back().atNs, 400 * kMs + 50 * kMs);
}

TEST(Script, KeyNamesLowerCaseUnlessShiftIsHeld) {
  struct Case {
    const char* script;
    uint8_t scanCode, charCode;
  };
  // The key name picks a physical key and the shift state picks the character. Thus "key A"
  // without shift gives 'a' and "key !" gives '1', while 9 with shift held gives '('. Keys without
  // a character, such as the arrows and function keys, give code 0.
  const Case cases[] = {
      {"key A", 0x1E, 'a'},
      {"key !", 0x02, '1'},
      {"key space", 0x39, ' '},
      {"key esc", 0x01, 27},
      {"key backspace", 0x0E, 8},
      {"key tab", 0x0F, 9},
      {"key up", 0x48, 0},
      {"key down", 0x50, 0},
      {"key left", 0x4B, 0},
      {"key right", 0x4D, 0},
      {"key f1", 0x3B, 0},
      {"key f10", 0x44, 0},
      {"key f12", 0x58, 0},
      {"key 0", 0x0B, '0'},
      {"press lshift\nkey 9", 0x0A, '('},
      {"press lshift\nrelease lshift\nkey q", 0x10, 'q'},
      // A replay's shift (a press without a character code) is held too.
      {"press lshift -\nkey q", 0x10, 'Q'},
      {"press lshift -\nrelease lshift\nkey q", 0x10, 'q'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<Event> events = Parse(c.script);
    const Event* press = nullptr;
    for (const Event& event : events)
      if (event.kind == Kind::kPress && event.scanCode != machine::kScanLeftShift) press = &event;
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->scanCode, c.scanCode);
    EXPECT_EQ(press->charCode, c.charCode);
  }
}

TEST(Script, MouseButtonsClickAndShot) {
  std::vector<Event> events = Parse(
      "mouse -3 250\nmove 7 -8\nbutton right down\nwait 5\nbutton right up\nclick\nshot out/my shot \n");
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[0].kind, Kind::kMoveTo);
  EXPECT_EQ(events[0].x, 2 * -3);  // driver units, two to a column
  EXPECT_EQ(events[0].y, 250);
  EXPECT_EQ(events[1].kind, Kind::kMotion);
  // Motion is counted in mickeys and passed on as written, unlike the position above, which is
  // doubled. Negative positions are kept here too; the parser does not clamp them to the screen.
  EXPECT_EQ(events[1].dx, 7);
  EXPECT_EQ(events[1].dy, -8);
  EXPECT_EQ(events[2].kind, Kind::kButton);
  EXPECT_EQ(events[2].button, 1);
  EXPECT_TRUE(events[2].down);
  EXPECT_EQ(events[3].atNs, 5 * kMs);
  EXPECT_FALSE(events[3].down);
  // click: left down at the cursor, up 50 ms later, cursor 100 ms on
  EXPECT_EQ(events[4].button, 0);
  EXPECT_TRUE(events[4].down);
  EXPECT_EQ(events[4].atNs, 5 * kMs);
  EXPECT_EQ(events[5].kind, Kind::kButton);
  EXPECT_FALSE(events[5].down);
  EXPECT_EQ(events[5].atNs, 55 * kMs);
  EXPECT_EQ(events[6].kind, Kind::kShot);
  // The right button and the click share the time 5 ms, since button commands do not move the
  // cursor. The click then moves it by 100 ms, which puts the shot at 105.
  EXPECT_EQ(events[6].atNs, 105 * kMs);
  // The space inside the name belongs to it; the one at the end of the line is dropped.
  EXPECT_EQ(events[6].file, "out/my shot");
}

// What a replay writes: explicit character codes, port-only presses, keys
// by make code, half columns, a close.
TEST(Script, ReplayFormsGiveTheInputAsRecorded) {
  const std::vector<Event> events = Parse(
      "press lshift -\npress a 1\npress 0x1d -\nrelease 0x1d\nmouse 100.5 7\nmouse -0.5 3\nclose\nchar 132\n");
  // Each of the eight lines gives exactly one event: unlike key and click, these forms add no
  // release of their own.
  ASSERT_EQ(events.size(), 8u);
  // Shift is held, yet the code given stands (ctrl+a is 1).
  EXPECT_EQ(events[0].kind, Kind::kLatch);
  EXPECT_EQ(events[1].scanCode, 0x1E);
  EXPECT_EQ(events[1].charCode, 1);
  EXPECT_EQ(events[2].scanCode, 0x1D);
  EXPECT_EQ(events[2].kind, Kind::kLatch);
  EXPECT_EQ(events[3].kind, Kind::kRelease);
  EXPECT_EQ(events[3].scanCode, 0x1D);
  EXPECT_EQ(events[4].kind, Kind::kMoveTo);
  // Half columns come out whole because a column is two driver units: 100.5 becomes 201 and -0.5
  // becomes -1.
  EXPECT_EQ(events[4].x, 201);
  EXPECT_EQ(events[4].y, 7);
  EXPECT_EQ(events[5].x, -1);
  EXPECT_EQ(events[6].kind, Kind::kClose);
  EXPECT_EQ(events[7].kind, Kind::kTyped);
  EXPECT_EQ(events[7].charCode, 132);
}

// Read from a file a line at a time, a script gives what its text gives;
// the header's lines are read without losing the script's start.
TEST(Script, AFileReadAsItGoesGivesTheSameEventsAsItsText) {
  // Line ends are mixed on purpose and the last line has none, so the reader must accept all three
  // endings.
  const std::string text = "# vuro replay 1\r\n# switches -l\r\n#\r\ntype Ab\r\nwait 5\r\nkey enter\r\nclick\nmove 1 2";
  const std::filesystem::path file = vurotest::FreshDirectory("script_file") / "in.replay";
  vurotest::WriteFile(file, text);
  std::unique_ptr<machine::ScriptLines> lines;
  ASSERT_EQ(machine::ScriptLines::Open(file.string(), lines), 0);
  // The header comes back with plain line feeds, although the file has carriage returns, and stops
  // before the first command.
  EXPECT_EQ(machine::ReplayHeaderLines(*lines), "# vuro replay 1\n# switches -l\n#\n");
  // The reader takes over the lines, so the pointer is empty from here on.
  machine::ScriptReader reader(std::move(lines));
  // Checking the whole script must leave the reader at its start, since the loop below expects the
  // first event next.
  ASSERT_TRUE(reader.CheckWhole());
  const std::vector<Event> expected = Parse(text);
  ASSERT_EQ(expected.size(), 11u);  // type Ab: 6, key: 2, click: 2, move: 1
  for (const Event& want : expected) {
    // Peek shows the next event without taking it; the Pop at the end of the round moves on.
    const Event* got = reader.Peek();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->atNs, want.atNs);
    EXPECT_EQ(got->kind, want.kind);
    EXPECT_EQ(got->scanCode, want.scanCode);
    EXPECT_EQ(got->charCode, want.charCode);
    reader.Pop();
  }
  EXPECT_EQ(reader.Peek(), nullptr);
  // Asked as well, so that reading cut short by an error does not pass for the end of the script.
  EXPECT_FALSE(reader.Failed());
}

TEST(Script, NumbersAtTheirLimits) {
  // The recorder writes waits of up to nine digits; a character is a byte.
  const std::vector<Event> events = Parse("wait 999999999\nchar 255\n");
  ASSERT_EQ(events.size(), 1u);
  // The product, just under 10^15 ns, needs 64 bits. A wait of ten digits is refused, as the table
  // above shows.
  EXPECT_EQ(events[0].atNs, 999999999 * kMs);
  EXPECT_EQ(events[0].charCode, 255);
}

TEST(Script, AReplayMayTakeShotsUnderPlainNames) {
  // The header line makes this a replay, where names with a folder part are refused. An extension
  // or an inner space is still allowed.
  const std::vector<Event> events = Parse("# vuro replay 1\nshot menu.png\nshot the menu\n");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].file, "menu.png");
  EXPECT_EQ(events[1].file, "the menu");
}

}  // namespace
