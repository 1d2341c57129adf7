// The lines of a settings file, `NAME = value` with '#' comments: the
// game's vuro.conf and vuro-board's /etc/vuro-board.conf are one format,
// split here; what a name means is each program's own table.
#pragma once

#include <functional>
#include <string_view>

namespace board {

// A line that is neither blank nor only a comment.
struct SettingsLine {
  int number = 0;          // from 1
  std::string_view text;   // without its comment and outer blanks
  bool pair = false;       // it holds a '='
  std::string_view name;   // before the first '=', without outer blanks
  std::string_view value;  // after it, without outer blanks
};

// `text` without the blanks (spaces, tabs) around it, as a line's name and
// value are read; a value's own parts (a list's items) are read alike.
std::string_view TrimSettingBlanks(std::string_view text);

// Calls `take` with each such line in order until it returns false. A
// line ends at LF (a CR before it goes too); a byte order mark before the
// first line is skipped; a '#' at the start or after a blank starts a
// comment, inside a word ("record = game#2.replay") it is the value's.
void ReadSettingsLines(std::string_view text, const std::function<bool(const SettingsLine&)>& take);

}  // namespace board
