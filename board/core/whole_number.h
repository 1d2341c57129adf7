// Whole numbers as scripts, replays, answers, queries and shot lists write
// them: decimal digits alone, bounded in count, so that no text overflows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace board {

// `text` as a whole number: digits only, a '-' first where `mayBeNegative`,
// at most `most` digits (18 at the most: int64_t holds them all). No '+',
// blank or other base. False, `value` untouched, on anything else.
constexpr bool ReadWholeNumber(std::string_view text, bool mayBeNegative, size_t most, int64_t& value) {
  const bool negative = mayBeNegative && !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > most) return false;
  int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  value = negative ? -number : number;
  return true;
}

}  // namespace board
