// The DAC as the colours the window shows.
#pragma once

#include <cstdint>

#include "platform/machine/machine.h"

namespace sdl {

// 256 entries of 6-bit red, green, blue (768 bytes) as opaque ARGB8888.
inline void DacToArgb(const uint8_t* dac, uint32_t* argb) {
  for (int i = 0; i < 256; ++i) {
    const uint32_t red = machine::DacTo8Bit(dac[3 * i]);
    const uint32_t green = machine::DacTo8Bit(dac[3 * i + 1]);
    const uint32_t blue = machine::DacTo8Bit(dac[3 * i + 2]);
    argb[i] = 0xFF000000u | red << 16 | green << 8 | blue;
  }
}

}  // namespace sdl
