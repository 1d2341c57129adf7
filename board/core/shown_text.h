// Text from outside (a script line, a setting's value) echoed in a message:
// a terminal must never take part of it for a command of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace board {

// `text` with every control byte (C0, DEL, C1) and every byte that is not
// part of valid UTF-8 written as \xHH; the rest as it is.
std::string ShownText(std::string_view text);

// ShownText in single quotes.
std::string Quoted(std::string_view text);

}  // namespace board

namespace board {

// `text` in lines of at most `columns` characters, broken at spaces (the
// space that breaks goes); a word longer than a line is cut where the line
// ends, as nothing else would show it.
std::vector<std::string> WrapAtSpaces(std::string_view text, size_t columns);

}  // namespace board
