/*
 * Makes outside text printable and breaks long text into lines. ShownText walks the bytes:
 * PrintableSequence measures a whole character to copy, and where it finds none, one byte is
 * escaped and the walk goes on at the next.
 */
#include "board/core/shown_text.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "board/core/hex_digit.h"

namespace board {

namespace {

// The length of the valid UTF-8 sequence at `at` that is not a control
// character, or 0.
size_t PrintableSequence(std::string_view text, size_t at) {
  // Plain char may be signed, and bytes from 0x80 up would then compare as negative.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    if (lead == 0xC2) low = 0xA0;  // U+0080..U+009F are the C1 controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the later bytes are read: the text may end inside a sequence.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string ShownText(std::string_view text) {
  std::string shown;
  for (size_t at = 0; at < text.size();) {
    if (const size_t length = PrintableSequence(text, at)) {
      shown.append(text.substr(at, length));
      at += length;
      continue;
    }
    // Only one byte is taken, so a good character after a stray byte survives: C3 41 shows as
    // \xc3A.
    const auto byte = static_cast<unsigned char>(text[at++]);
    shown += "\\x";
    AppendHex(shown, byte);
  }
  return shown;
}

std::string Quoted(std::string_view text) { return "'" + ShownText(text) + "'"; }

}  // namespace board

namespace board {

std::vector<std::string> WrapAtSpaces(std::string_view text, size_t columns) {
  std::vector<std::string> lines;
  // With no columns the cut would stay at 0 and the loop would never end.
  if (columns == 0) return lines;
  while (!text.empty()) {
    if (text.size() <= columns) {
      lines.emplace_back(text);
      break;
    }
    // The search includes the place just past the line, so a word that fills it fits: "abc de" in
    // 3 columns gives "abc" and "de".
    size_t cut = text.rfind(' ', columns);
    // A space at the very front does not count, as it would give an empty line.
    const bool atSpace = cut != std::string_view::npos && cut > 0;
    if (!atSpace) cut = columns;
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(atSpace ? cut + 1 : cut);
  }
  return lines;
}

}  // namespace board
