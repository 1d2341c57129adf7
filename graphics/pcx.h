// PCX pictures (8 bits, one plane, RLE) and palettes in files.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

// Decodes the picture whose header starts at `position` into `block`
// (`blockSize` bytes: nothing is written beyond it). A file that cannot be
// opened: "can't find file!" and exit code 2.
void LoadPcx(std::string_view fileName, uint32_t position, uint8_t* block, uint32_t blockSize);
// The decoder behind it, on an open file whose header is at `position`.
void DecodePcxRows(FileHandle file, uint32_t position, uint8_t* block, uint32_t blockSize);
// The 768 bytes that end at `endPosition` become the DAC; quietly nothing
// when the file or the bytes are not there.
void LoadPalette(std::string_view fileName, uint32_t endPosition);
