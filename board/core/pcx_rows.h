// The rows of an 8-bit, one-plane PCX picture (RLE): the game decodes its
// pictures with this, from its emulated files, and vuro-board's page takes
// the backdrop's colours with it, from the same data file.
#pragma once

#include <cstdint>
#include <optional>

namespace board {

constexpr uint32_t kPcxHeaderBytes = 128;

// The header's row count, an 8-bit quantity (at most 255 rows), and the
// encoded bytes a row holds.
inline uint8_t PcxRows(const uint8_t* header) {
  const auto word = [&](int at) { return static_cast<uint16_t>(header[at] | header[at + 1] << 8); };
  return static_cast<uint8_t>(word(10) - word(6) + 1);
}
inline uint16_t PcxBytesPerLine(const uint8_t* header) { return static_cast<uint16_t>(header[66] | header[67] << 8); }

// Decodes `rows` rows of `bytesPerLine` from `next()` (a byte, or nothing
// where the input ends) into `put(value)` and `fill(value, count)`. A byte
// of 192 or more is a run of (byte - 192) of the byte after it; a run may
// carry the count past the row's end: it is written whole and the next row
// starts right after it. False when the input ends first.
template <typename Next, typename Put, typename Fill>
bool DecodePcxRuns(uint8_t rows, uint16_t bytesPerLine, Next&& next, Put&& put, Fill&& fill) {
  constexpr uint8_t kRunMarker = 192;  // both top bits set
  for (int row = 0; row < rows; ++row) {
    uint16_t count = 0;
    while (count < bytesPerLine) {
      const std::optional<uint8_t> b = next();
      if (!b) return false;
      if (*b >= kRunMarker) {
        const uint8_t length = static_cast<uint8_t>(*b - kRunMarker);
        const std::optional<uint8_t> value = next();
        if (!value) return false;
        count = static_cast<uint16_t>(count + length);
        fill(*value, length);
      } else {
        put(*b);
        count = static_cast<uint16_t>(count + 1);
      }
    }
  }
  return true;
}

}  // namespace board
