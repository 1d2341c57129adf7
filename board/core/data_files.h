// The data files the game reads, by name, as its folder holds them: what a
// watched replay copies and what a verification's sandbox lets the game read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace board {

// The game's palette: the 768 bytes that end at kPaletteEnd in face.mif,
// 8-bit values (the DAC takes their top six bits). vuro-assets lays it
// there, the game loads it at the start, vuro-board's page takes its
// colours from it.
constexpr std::string_view kPaletteFile = "face.mif";
constexpr uint32_t kPaletteEnd = 64592;
constexpr uint32_t kPaletteBytes = 768;
// The backdrop picture (the page's background colours).
constexpr std::string_view kBackdropPicture = "tausta.pcx";

// In the build's order (CMakeLists.txt's VURO_DATA_FILES, the one list).
const std::vector<std::string>& DataFiles();

}  // namespace board
