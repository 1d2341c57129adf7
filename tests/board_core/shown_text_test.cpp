// Text from outside echoed in an error message: no control byte reaches
// the terminal as it is.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/core/shown_text.h"
#include "platform/machine/machine.h"
#include "platform/machine/replay/replay_header.h"
#include "platform/machine/replay/script_reader.h"
#include "platform/machine/settings/settings_file.h"

namespace {

TEST(ShownText, ControlBytesAndBrokenUtf8AreWrittenAsHex) {
  struct Case {
    // Strings, not char pointers, because one case holds a NUL: its length of 3 is given outright,
    // or the text would end after "a".
    std::string text, shown;
  };
  // Some literals are split after an escape because \x takes as many hex digits as follow:
  // "\x9b2J" in one piece would read 9b2 as the number. The bytes c2 9b are well-formed UTF-8 for
  // U+009B, yet still a control character, so both are written as hex. The bytes ed a0 80 would
  // give U+D800, which UTF-8 does not allow.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"\x1b]52;c;SGk=\x07", "\\x1b]52;c;SGk=\\x07"},  // OSC 52: writes the clipboard
      {std::string("a\0b", 3), "a\\x00b"},
      {"\t\r\n\x7f", "\\x09\\x0d\\x0a\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 letters stay
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},  // C1 CSI as UTF-8
      {"\x9b"
       "2J",
       "\\x9b2J"},                          // C1 CSI as a byte
      {"\xff\xc3", "\\xff\\xc3"},           // broken and cut UTF-8
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(board::ShownText(c.text), c.shown) << c.shown;
}

// Every reader of outside text that echoes it, given an escape sequence.
TEST(ShownText, EveryMessageThatEchoesInputShowsControlBytesAsHex) {
  // It holds no blank either, so a script reader takes it as one word and the whole sequence lands
  // in the message.
  const std::string hostile = "x\x1b]52;c;SGk\x07";  // no "=" or ",": one item, one name
  const std::string shown = "x\\x1b]52;c;SGk\\x07";
  struct Case {
    const char* what;
    std::function<std::string()> error;
  };
  // This helper and the four after it each run one reader, expect it to refuse the text and return
  // the message alone. What the reader parsed is dropped.
  const auto script = [](const std::string& text) {
    std::vector<machine::InputEvent> events;
    int line = 0;
    std::string error;
    EXPECT_FALSE(machine::ParseScript(text, events, line, error));
    return error;
  };
  const auto header = [](const std::string& text) {
    machine::ReplayHeader read;
    int line = 0;
    std::string error;
    EXPECT_FALSE(machine::ReadReplayHeader(text, read, line, error));
    return error;
  };
  const auto machineSetting = [](const std::string& text) {
    machine::Profile profile;
    std::string error;
    EXPECT_FALSE(machine::ParseMachine(text, profile, error));
    return error;
  };
  const auto settingsFile = [](const std::string& text) {
    std::vector<machine::SettingsFileEntry> entries;
    std::string error;
    EXPECT_FALSE(machine::ParseSettingsFile(text, entries, error));
    return error;
  };
  const auto faults = [](const std::string& text) {
    machine::FaultPlan plan;
    std::string error;
    EXPECT_FALSE(machine::ParseFaults(text, plan, error));
    return error;
  };
  // Each case places the hostile text where a different check meets it. The header cases after the
  // first begin with a good first line, so that the reader gets as far as the line under test. In
  // the switch case the text's leading x follows "%4", and as x is no hex digit the escape is
  // broken.
  const Case cases[] = {
      {"unknown command", [&] { return script(hostile); }},
      {"bad number", [&] { return script("wait " + hostile); }},
      {"unknown key", [&] { return script("key " + hostile); }},
      {"left over", [&] { return script("click " + hostile); }},
      {"replay format", [&] { return header("# vuro replay " + hostile + "\n"); }},
      {"header clock", [&] { return header("# vuro replay 1\n# clock " + hostile + "\n"); }},
      {"header switch", [&] { return header("# vuro replay 1\n# switches %4" + hostile + "\n"); }},
      {"header machine", [&] { return header("# vuro replay 1\n# machine cpu=" + hostile + "\n"); }},
      {"machine value", [&] { return machineSetting("dos=" + hostile); }},
      {"machine key", [&] { return machineSetting(hostile + "=1"); }},
      {"machine item", [&] { return machineSetting(hostile); }},
      {"fault plan", [&] { return faults(hostile); }},
      {"settings file line", [&] { return settingsFile(hostile + "\n"); }},
      {"settings file name", [&] { return settingsFile(hostile + " = 1\n"); }},
  };
  for (const Case& c : cases) {
    const std::string error = c.error();
    // The failure message goes through ShownText too, so a failing case does not send the raw
    // sequence to the terminal of whoever runs the tests.
    EXPECT_NE(error.find(shown), std::string::npos) << c.what << ": " << board::ShownText(error);
    // Finding the hex form does not rule out a raw copy elsewhere in the message, hence the look
    // at each byte. Without the cast, a byte of 0x80 or more would be negative where char is
    // signed, and would fail as if it were a control byte.
    for (const char byte : error) EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << c.what;
  }
}

}  // namespace

namespace {

// A message on an 80-column text screen: never a word cut in two.
TEST(WrapAtSpaces, BreaksBetweenWordsAndCutsOnlyAWordLongerThanALine) {
  struct Case {
    std::string text;
    size_t columns;
    std::vector<std::string> lines;
  };
  // A break uses up one blank: "a  b" at 2 columns keeps the other at the end of "a ". At 7
  // columns "the world" needs 9, so each word gets its own line. A word over the width starts on a
  // new line and is cut there: after "ab", the ten letters become 5 and 5. Empty text gives no
  // lines, not one empty line.
  const Case cases[] = {
      {"", 10, {}},
      {"short", 10, {"short"}},
      {"exactly 10", 10, {"exactly 10"}},
      {"the world table", 7, {"the", "world", "table"}},
      {"this page is not served by a world table", 30, {"this page is not served by a", "world table"}},
      {"ab cdefghijkl", 5, {"ab", "cdefg", "hijkl"}},
      {"abcdefghij k", 5, {"abcde", "fghij", "k"}},
      {"a  b", 2, {"a ", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(board::WrapAtSpaces(c.text, c.columns), c.lines) << c.text;
}

}  // namespace
