// Code page 437 as Unicode, for the console's mirror on standard output.
#pragma once

#include <cstdint>
#include <string>

namespace machine::cp437 {

// The Unicode code point shown for a CP437 byte. Byte 0 shows as a space.
char32_t ToUnicode(uint8_t byte);
void AppendUtf8(char32_t codePoint, std::string& out);

}  // namespace machine::cp437
