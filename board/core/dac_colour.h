// The one place where a 6-bit DAC component (0..63) becomes an 8-bit colour
// value, rounded: every backend, the captures, the screenshots, the assets'
// contact sheet and vuro-board's page show the same colours.
#pragma once

#include <cstdint>

namespace board {

constexpr uint8_t DacTo8Bit(uint8_t component) {
  const unsigned c = component & 0x3Fu;
  return static_cast<uint8_t>((c * 255 + 31) / 63);
}

}  // namespace board
