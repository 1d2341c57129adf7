// Percent escapes, JSON's \u, the replay header's switches, make codes and
// hashes all read or write hexadecimal digits; one rule for each way.
#pragma once

#include <cstdint>
#include <string>

namespace board {

// 0..15 for a digit of either case; -1 for any other character.
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `byte` as two digits onto `out`: lower case, or upper where `upper`
// (percent escapes, as URLs write them).
inline void AppendHex(std::string& out, uint8_t byte, bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

}  // namespace board
