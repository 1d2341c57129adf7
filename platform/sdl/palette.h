// The DAC as the colours the window shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine/machine.h"

namespace sdl {

// 256 entries of 6-bit red, green, blue (768 bytes) as opaque ARGB8888.
inline void DacToArgb(const uint8_t* dac, uint32_t* argb) {
  const std::array<machine::Colour, 256> colours = machine::Colours(dac);
  for (size_t i = 0; i < colours.size(); ++i)
    argb[i] = 0xFF000000u | uint32_t{colours[i].red} << 16 | uint32_t{colours[i].green} << 8 | colours[i].blue;
}

}  // namespace sdl
