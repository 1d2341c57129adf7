// Writing 8-bit RGB or RGBA pictures as PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assets {

// `pixels`: rows top to bottom, `channels` (3 or 4) bytes a pixel. False
// with a reason in `error` when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, int channels, const std::vector<uint8_t>& pixels,
              std::string& error);

}  // namespace assets
