// The byte layouts the game reads: PCX pictures and animation files.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board/core/data_files.h"
#include "tools/assets/picture.h"

namespace assets {

using Bytes = std::vector<uint8_t>;

// Header, RLE rows (no run crosses a row end) and the 256-colour trailer.
Bytes EncodePcx(const Picture& picture, const std::array<uint8_t, 768>& palette);

// Where the game reads its palette: the 768 bytes ending here in face.mif.
using board::kPaletteEnd;

// The animation file: header, then each frame as a PCX picture. With
// `holdsPalette` the game palette is laid at kPaletteEnd - 768.
Bytes BuildAnimationFile(const Animation& animation, bool holdsPalette);

}  // namespace assets
