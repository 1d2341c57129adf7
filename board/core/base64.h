// Base64 (RFC 4648, the standard alphabet, '=' padded): how a replay's
// header carries a file in one text line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace board {

std::string Base64Encode(std::string_view bytes);

// The bytes, or nothing for text that is not canonical base64: a length
// that is not a multiple of 4, a character outside the alphabet, padding
// anywhere but at the end, or bits left over in the last group. Each file
// so has one spelling only.
std::optional<std::string> Base64Decode(std::string_view text);

// Base64url (RFC 4648 §5: '-' and '_', no padding): how a player's key and
// signature go in an HTTP header and a file.
std::string Base64UrlEncode(std::string_view bytes);
// Exactly `bytes` bytes, or nothing for text that is not their one
// canonical spelling (its length, its alphabet, the last character's
// unused bits zero): a key is one player however it is sent.
std::optional<std::string> Base64UrlDecode(std::string_view text, size_t bytes);

}  // namespace board
