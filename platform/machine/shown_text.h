// Text from outside (a script line, a setting's value) echoed in a message:
// a terminal must never take part of it for a command of its own.
#pragma once

#include <string>
#include <string_view>

namespace machine {

// `text` with every control byte (C0, DEL, C1) and every byte that is not
// part of valid UTF-8 written as \xHH; the rest as it is.
std::string ShownText(std::string_view text);

// ShownText in single quotes.
std::string Quoted(std::string_view text);

}  // namespace machine
