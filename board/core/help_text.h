// A --help line's text, wrapped at spaces: the game's settings and
// vuro-board's are laid out alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace board {

// `text` from `column` on, in lines of at most `width`, the later ones
// after `indent` spaces.
inline std::string WrappedHelp(std::string_view text, size_t column, size_t indent, size_t width) {
  std::string out;
  bool first = true;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (!first && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out;
}

}  // namespace board
