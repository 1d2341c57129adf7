// Code page 437 as Unicode, for the console's mirror on standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace board::cp437 {

// The Unicode code point shown for a CP437 byte. Byte 0 shows as a space.
char32_t ToUnicode(uint8_t byte);
void AppendUtf8(char32_t codePoint, std::string& out);
// Bytes of the code page (a hiscore name) as UTF-8 text.
std::string ToUtf8(std::string_view bytes);
// The byte a typed text (UTF-8, one character) is in the code page: the
// printable characters 20h..FEh; nothing for control characters, for
// characters the code page lacks and for malformed text.
std::optional<uint8_t> TypedByte(std::string_view utf8);

}  // namespace board::cp437
