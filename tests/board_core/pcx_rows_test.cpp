/*
 * Checks the run-length decoding of PCX rows and the two sizes read from the header. Decode feeds
 * an encoded byte vector to DecodePcxRuns through callbacks and gathers literals and runs in one
 * vector, so a table case compares both the pixels and whether the input sufficed. The header test
 * sets single bytes of a zeroed 128-byte header and reads the row count and line length back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "board/core/pcx_rows.h"

namespace {

struct Decoded {
  bool whole;
  std::vector<uint8_t> pixels;
};

Decoded Decode(uint8_t rows, uint16_t perRow, const std::vector<uint8_t>& encoded) {
  Decoded out{false, {}};
  size_t at = 0;
  out.whole = board::DecodePcxRuns(
      rows, perRow,
      [&]() -> std::optional<uint8_t> {
        // No byte left is answered with nullopt, not with a made-up value: {1, 194} gives one
        // pixel, and whole comes back false.
        if (at >= encoded.size()) return std::nullopt;
        return encoded[at++];
      },
      [&](uint8_t v) { out.pixels.push_back(v); },
      [&](uint8_t v, uint32_t n) { out.pixels.insert(out.pixels.end(), n, v); });
  return out;
}

TEST(PcxRows, RunsLiteralsAndTheEndOfTheInput) {
  struct Case {
    const char* what;
    uint8_t rows;
    uint16_t perRow;
    std::vector<uint8_t> encoded;
    Decoded expected;
  } cases[] = {
      {"literals below 192", 1, 3, {1, 2, 191}, {true, {1, 2, 191}}},
      {"a run of 3, a run of 0", 1, 4, {195, 7, 192, 9, 8}, {true, {7, 7, 7, 8}}},
      {"a run of one byte of 192 or more", 1, 1, {193, 200}, {true, {200}}},
      // The run is written whole; the next row starts right after it.
      {"a run past the row's end", 2, 2, {195, 5, 6, 7}, {true, {5, 5, 5, 6, 7}}},
      {"the input ends inside a row", 2, 2, {1, 2, 3}, {false, {1, 2, 3}}},
      {"the input ends after a run's marker", 1, 2, {1, 194}, {false, {1}}},
      {"no rows", 0, 2, {}, {true, {}}},
  };
  for (const Case& c : cases) {
    const Decoded got = Decode(c.rows, c.perRow, c.encoded);
    EXPECT_EQ(got.whole, c.expected.whole) << c.what;
    EXPECT_EQ(got.pixels, c.expected.pixels) << c.what;
  }
}

TEST(PcxRows, TheHeaderGivesAnEightBitRowCount) {
  uint8_t header[128] = {};
  header[6] = 10;                  // yMin 10
  header[10] = 9, header[11] = 1;  // yMax 265: 256 rows, as 8 bits 0
  // Low byte first: 64 + 1 * 256 = 320.
  header[66] = 64, header[67] = 1;
  EXPECT_EQ(board::PcxRows(header), 0);
  EXPECT_EQ(board::PcxBytesPerLine(header), 320);
  header[10] = 199, header[11] = 0;
  header[6] = 0;
  EXPECT_EQ(board::PcxRows(header), 200);
}

}  // namespace
