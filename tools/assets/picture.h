// A picture of palette indices, row-major.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace assets {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;

  Picture() = default;
  Picture(int w, int h, uint8_t fill = 0) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
  uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  void Set(int x, int y, uint8_t v) {
    if (Inside(x, y)) At(x, y) = v;
  }
};

// An animation: frames 1..F as drawn; the files get them in this order.
struct Animation {
  const char* fileName;
  int width, height;
  std::vector<Picture> frames;
};

}  // namespace assets
