// GIF's LZW for 8-bit indices, with a parse that looks one string ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace capture {

// The image data of `count` pixels for a minimum code size of 8, as GIF
// sub-blocks (a length byte, up to 255 bytes), without the terminator,
// into `blocks`. Any GIF decoder reads back exactly `pixels`. False, with
// `blocks` cut short, as soon as they would be longer than `limit` bytes.
bool EncodeLzw(const uint8_t* pixels, size_t count, std::vector<uint8_t>& blocks, size_t limit = SIZE_MAX);

}  // namespace capture
