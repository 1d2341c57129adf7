#ifndef __EMSCRIPTEN__
// Native builds write PNGs with libpng; the browser build has its own writer.
#include "platform/machine/video/png_writer.h"

#include <png.h>

#include <array>
#include <cstddef>
#include <cstdio>

namespace machine {

namespace {

// The parts a longjmp from libpng may skip over live here, outside the
// function that calls setjmp.
struct PngWrite {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWrite() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (file != nullptr) std::fclose(file);
  }
};

bool Encode(PngWrite& write, const Picture& picture, const png_color* palette) {
  if (setjmp(png_jmpbuf(write.png))) return false;
  png_init_io(write.png, write.file);
  png_set_IHDR(write.png, write.info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
               8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(write.png, write.info, palette, 256);
  png_set_compression_level(write.png, 6);
  png_set_filter(write.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(write.png, write.info);
  for (int y = 0; y < picture.height; ++y)
    png_write_row(write.png, picture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(picture.width));
  png_write_end(write.png, nullptr);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const Picture& picture, const uint8_t* dac) {
  if (!Writable(picture)) return false;
  png_color palette[256];
  const std::array<Colour, 256> colours = Colours(dac);
  for (size_t i = 0; i < colours.size(); ++i) palette[i] = {colours[i].red, colours[i].green, colours[i].blue};
  bool written = false;
  {
    PngWrite write;
    write.file = std::fopen(path.c_str(), "wb");
    if (write.file == nullptr) return false;
    write.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (write.png != nullptr) write.info = png_create_info_struct(write.png);
    if (write.info != nullptr && Encode(write, picture, palette)) {
      FILE* file = write.file;
      write.file = nullptr;
      written = std::fclose(file) == 0;
    }
  }
  // No half-written picture is left behind to be taken for a good one.
  if (!written) std::remove(path.c_str());
  return written;
}

}  // namespace machine

#endif
