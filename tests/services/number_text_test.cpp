/*
 * Checks the decimal text of 32-bit integers, from zero to both ends of the range.
 */
#include "services/number_text.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

struct NumberCase {
  int32_t n;
  const char* text;
};

TEST(NumberToText, DecimalWithMinusAndNoPadding) {
  const NumberCase cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {65535, "65535"},
      {-1, "-1"},
      {-100, "-100"},
      {std::numeric_limits<int32_t>::max(), "2147483647"},
      {std::numeric_limits<int32_t>::min(), "-2147483648"},
  };
  // The smallest value has no positive counterpart in 32 bits, so negating it first would
  // overflow.
  for (const NumberCase& c : cases) EXPECT_EQ(NumberToText(c.n), c.text) << c.n;
}

}  // namespace
