/*
 * Converts bytes to Base64 text and back in two forms: the standard one, padded with '=' to groups
 * of four, and the URL one without padding. The standard pair works on whole groups of 24 bits,
 * the URL pair shifts its input through a small bit buffer. Both decoders refuse foreign
 * characters, wrong lengths and leftover bits that are not zero, so a byte string has just one
 * text that decodes to it.
 */
#include "board/core/base64.h"

#include <cstdint>

namespace board {

namespace {

using Alphabet = char[65];
constexpr Alphabet kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr Alphabet kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// A digit's value in `alphabet`, or -1: the two alphabets differ only in
// their last two digits.
int Value(const Alphabet& alphabet, char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == alphabet[62]) return 62;
  if (c == alphabet[63]) return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t have = bytes.size() - i < 3 ? bytes.size() - i : 3;
    uint32_t group = 0;
    // The cast keeps a byte of 0x80 or more from being sign-extended over the group's higher bits.
    for (size_t k = 0; k < 3; ++k) group = group << 8 | (k < have ? static_cast<uint8_t>(bytes[i + k]) : 0u);
    // `have` bytes fill have + 1 digits. The single byte 0x01 makes the group 0x010000, whose
    // digits 0 and 16 give "AQ==".
    for (size_t k = 0; k < 4; ++k) text += k <= have ? kAlphabet[group >> (18 - 6 * k) & 0x3F] : '=';
  }
  return text;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    size_t padding = 0;
    // Padding is recognised only in the last group; an '=' elsewhere reaches Value and is refused.
    if (last) padding = text[i + 3] != '=' ? 0 : text[i + 2] != '=' ? 1 : 2;
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int value = k < 4 - padding ? Value(kAlphabet, text[i + k]) : 0;
      if (value < 0) return std::nullopt;
      group = group << 6 | static_cast<uint32_t>(value);
    }
    // The bits the padding leaves over must be zero.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
    for (size_t k = 0; k < 3 - padding; ++k) bytes += static_cast<char>(group >> (16 - 8 * k) & 0xFF);
  }
  return bytes;
}

std::string Base64UrlEncode(std::string_view bytes) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(c);
    count += 8;
    // At most 5 bits stay behind for the next byte. Older ones are left in `bits`, where the mask
    // hides them.
    while (count >= 6) {
      count -= 6;
      out += kUrlAlphabet[(bits >> count) & 63];
    }
  }
  // The 2 or 4 bits left over go to the top of a last digit: 0x01 ends with the bits 01, shifted
  // to 16, giving "AQ".
  if (count > 0) out += kUrlAlphabet[(bits << (6 - count)) & 63];
  return out;
}

std::optional<std::string> Base64UrlDecode(std::string_view text, size_t bytes) {
  // The length is the bit count divided by 6, rounded up: 32 bytes need (256 + 5) / 6 = 43 digits.
  // Once it matches, the loop yields exactly `bytes` bytes.
  if (text.size() != (bytes * 8 + 5) / 6) return std::nullopt;
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int value = Value(kUrlAlphabet, c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace board
