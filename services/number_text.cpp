/*
 * Peels decimal digits off the magnitude, lowest first, then appends them in reverse after any
 * minus sign.
 */
#include "services/number_text.h"

std::string NumberToText(int32_t n) {
  // Widened first: INT32_MIN has no positive int32 counterpart.
  int64_t magnitude = n;
  const bool negative = magnitude < 0;
  if (negative) magnitude = -magnitude;
  char digits[11];
  int count = 0;
  // The body runs once even for 0, giving "0".
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::string text;
  text.reserve(static_cast<size_t>(count) + 1);
  if (negative) text.push_back('-');
  while (count > 0) text.push_back(digits[--count]);
  return text;
}
