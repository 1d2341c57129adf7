/*
 * Checks how settings text is split into numbered names and values. Lines turns what
 * ReadSettingsLines hands its callback into plain strings, so a case compares numbering, trimming
 * and the presence of '=' at once. The same callback's return value tells the reader whether to go
 * on, which the last test uses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/core/settings_lines.h"

namespace {

// Each line as "N:name=value", or "N:!text" for a line without '='.
std::vector<std::string> Lines(std::string_view text, int stopAfter = 100) {
  std::vector<std::string> seen;
  board::ReadSettingsLines(text, [&](const board::SettingsLine& line) {
    const std::string number = std::to_string(line.number) + ":";
    // The pair flag, not an empty name, tells the two forms apart: "= 5" is a pair and gives
    // "1:=5", without the '!'.
    seen.push_back(line.pair ? number + std::string(line.name) + "=" + std::string(line.value)
                             : number + "!" + std::string(line.text));
    // Counted after the line is added, so a stopAfter of 2 keeps two lines and the third is not
    // handed over.
    return static_cast<int>(seen.size()) < stopAfter;
  });
  return seen;
}

// The format both programs' files share (docs/settings.md, docs/board.md).
TEST(SettingsLines, SplitsNamesValuesAndComments) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"blanks around both", "  scale =\t3  \n", {"1:scale=3"}},
      {"CR LF and no last LF", "a = 1\r\nb = 2", {"1:a=1", "2:b=2"}},
      {"blank and comment lines keep the numbering", "\n# x\n  # y\nc = 3\n", {"4:c=3"}},
      {"a comment after a blank", "record = x.replay # mine\n", {"1:record=x.replay"}},
      {"'#' inside a word is the value's", "record = game#2.replay\n", {"1:record=game#2.replay"}},
      {"the first '=' splits", "a = b = c\n", {"1:a=b = c"}},
      {"no '='", "just words\n", {"1:!just words"}},
      {"no name", "= 5\n", {"1:=5"}},
      {"a byte order mark on the first line only",
       "\xEF\xBB\xBF"
       "a = 1\n\xEF\xBB\xBF"
       "b = 2\n",
       {"1:a=1",
        "2:\xEF\xBB\xBF"
        "b=2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << c.what;
}

TEST(SettingsLines, StopsWhenTheReaderDoes) {
  EXPECT_EQ(Lines("a = 1\nb\nc = 3\n", 2), (std::vector<std::string>{"1:a=1", "2:!b"}));
}

}  // namespace
