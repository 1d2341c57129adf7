// A PNG read back with libpng, as any viewer would: for the tests that
// hold a written picture to the screen it shows.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vurotest {

struct ReadPicture {
  // The -1 stands for "not read"; libpng's colour types start at 0.
  int width = 0, height = 0, colourType = -1, bitDepth = 0;
  std::vector<png_color> palette;
  std::vector<uint8_t> pixels;  // a byte a pixel: indexed pictures of 8 bits
  bool hasTime = false;
};

// False when libpng refuses `bytes`.
inline bool ReadPngBytes(const std::string& bytes, ReadPicture& out) {
  // Clears what an earlier picture left, such as a palette this one may not have.
  out = ReadPicture{};
  struct Source {
    const std::string* bytes;
    size_t at = 0;
  } source{&bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 at first; png_error later jumps back here with a non-zero value, so every
  // failure below ends in this branch with `out` emptied again.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    out = ReadPicture{};
    return false;
  }
  png_set_read_fn(png, &source, [](png_structp reader, png_bytep data, png_size_t length) {
    auto* from = static_cast<Source*>(png_get_io_ptr(reader));
    // `at` never passes the size, so the subtraction cannot wrap: with 100 bytes and `at` at 96, a
    // request for 8 finds 4 and is refused.
    if (from->bytes->size() - from->at < length) png_error(reader, "cut short");
    std::memcpy(data, from->bytes->data() + from->at, length);
    from->at += length;
  });
  png_read_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  out.colourType = png_get_color_type(png, info);
  out.bitDepth = png_get_bit_depth(png, info);
  png_colorp palette = nullptr;
  int entries = 0;
  // The palette belongs to libpng and goes with `info`, so it is copied.
  if (png_get_PLTE(png, info, &palette, &entries) != 0) out.palette.assign(palette, palette + entries);
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  for (int y = 0; y < out.height; ++y)
    png_read_row(png, out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out.width), nullptr);
  // A tIME chunk may follow the pixels, so hasTime is only settled after this call.
  png_read_end(png, info);
  out.hasTime = png_get_valid(png, info, PNG_INFO_tIME) != 0;
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// A file that cannot be opened also gives false, but leaves `out` as it was.
inline bool LoadPngFile(const std::filesystem::path& path, ReadPicture& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return ReadPngBytes(bytes, out);
}

}  // namespace vurotest
