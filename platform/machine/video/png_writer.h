// Screenshots as 8-bit indexed PNG files with the DAC as their palette.
#pragma once

#include <string>

#include "platform/machine/machine.h"

namespace machine {

// Writes `picture` (pixels are DAC indices) to `path`; the palette is the
// 256 entries of `dac` (768 bytes of 0..63) through DacTo8Bit. The bytes
// depend on nothing else: fixed compression, no time or text chunks.
// False when the file cannot be written.
bool WritePng(const std::string& path, const Picture& picture, const uint8_t* dac);

// What both writers take: a size and exactly that many pixels.
inline bool Writable(const Picture& picture) {
  return picture.width > 0 && picture.height > 0 &&
         picture.pixels.size() == static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
}

}  // namespace machine
