// The small readers every parser of outside text in the core and the
// machine leans on: a script's words and lines, whole numbers, hex digits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/core/hex_digit.h"
#include "board/core/script_words.h"
#include "board/core/whole_number.h"

namespace {

// The words of each line, '|' between them: what the game and the server
// both see in a line of a script or replay.
TEST(ScriptWords, SplitLinesAndWordsAlike) {
  struct Case {
    const char* what;
    std::string_view text;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF and a last line without LF", "shot a\r\nkey b", {"shot|a", "key|b"}},
      {"tabs, VT, FF and a lone CR are blanks", "\t\v shot\f\ra \r\n", {"shot|a"}},
      {"an empty line stays a line", "\n\nwait 5\n", {"", "", "wait|5"}},
      {"a CR inside a line is a blank, not an end", "a\rb\n", {"a|b"}},
  };
  for (const Case& c : cases) {
    std::string_view text = c.text;
    std::vector<std::string> lines;
    while (!text.empty()) {
      std::string_view rest = board::script::TakeLine(text);
      std::string words;
      for (std::string_view word = board::script::NextWord(rest); !word.empty(); word = board::script::NextWord(rest))
        words += (words.empty() ? "" : "|") + std::string(word);
      lines.push_back(words);
    }
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

TEST(WholeNumber, DigitsAloneWithinTheirBound) {
  struct Case {
    std::string_view text;
    bool sign;
    size_t most;
    bool ok;
    int64_t value;
  } cases[] = {
      {"0", false, 9, true, 0},
      {"123456789", false, 9, true, 123456789},
      {"1234567890", false, 9, false, 0},  // one digit over
      {"-42", true, 9, true, -42},
      {"-42", false, 9, false, 0},  // no sign where none is allowed
      {"-", true, 9, false, 0},
      {"", false, 9, false, 0},
      {"+1", true, 9, false, 0},
      {" 1", false, 9, false, 0},
      {"1e3", false, 9, false, 0},
      {"0x10", false, 9, false, 0},
      {"999999999999999999", false, 18, true, 999999999999999999},
      {"-999999999999999999", true, 18, true, -999999999999999999},
  };
  for (const Case& c : cases) {
    int64_t value = 7;
    EXPECT_EQ(board::ReadWholeNumber(c.text, c.sign, c.most, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 7) << c.text << ": a refused text leaves the value";
  }
}

TEST(HexDigits, ReadEitherCaseAndWriteBothWays) {
  EXPECT_EQ(board::HexDigit('0'), 0);
  EXPECT_EQ(board::HexDigit('9'), 9);
  EXPECT_EQ(board::HexDigit('a'), 10);
  EXPECT_EQ(board::HexDigit('F'), 15);
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) EXPECT_EQ(board::HexDigit(c), -1) << int(c);
  std::string out;
  board::AppendHex(out, 0x00);
  board::AppendHex(out, 0x7F);
  board::AppendHex(out, 0xAB);
  board::AppendHex(out, 0xAB, true);
  EXPECT_EQ(out, "007fabAB");
}

}  // namespace
