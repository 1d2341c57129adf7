/*
 * Builds the whole PNG in memory, then writes it to the file in one go. WritePng puts a filter
 * byte before each row, StoredZlib wraps the rows as a zlib stream, and PutChunk frames each part
 * with its length and checksum. The file is opened only once all the bytes are ready.
 */
#ifdef __EMSCRIPTEN__
// The browser build has no libpng: the same PNG with stored (uncompressed)
// deflate blocks. Every decoder reads it; only its bytes differ.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "platform/machine/video/png_writer.h"

namespace machine {

namespace {

// Works bit by bit without a table: the bracketed mask is all ones when the low bit is set, else
// 0. Passing an earlier result as `crc` continues it over more data.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The length counts the data alone, but the CRC covers the type as well, so `start` is taken after
// the length is out. `type` must have four characters.
void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBe32(out, Crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks, each at most 65535 bytes.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t length = std::min<size_t>(65535, raw.size() - at);
    const bool last = at + length == raw.size();
    // A block's header is the last-block flag, then the length and its complement, low byte first.
    // A 320x200 picture has 321 * 200 = 64200 raw bytes (0xFAC8), so one block with 01 C8 FA 37
    // 05; 720x400 has 288400 and takes five.
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(~length));
    out.push_back(static_cast<uint8_t>(~length >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < raw.size());
  // Adler-32 over the raw bytes, not the block headers. For the bytes 0 and 5, `a` goes 1, 6 and
  // `b` goes 1, 7, giving 0x00070006.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBe32(out, b << 16 | a);
  return out;
}

}  // namespace

bool WritePng(const std::string& path, const Picture& picture, const uint8_t* dac) {
  if (!Writable(picture)) return false;
  const auto width = static_cast<size_t>(picture.width);
  std::vector<uint8_t> raw;
  raw.reserve((width + 1) * static_cast<size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    raw.push_back(0);  // filter: none
    const uint8_t* row = picture.pixels.data() + static_cast<size_t>(y) * width;
    raw.insert(raw.end(), row, row + width);
  }
  std::vector<uint8_t> header;
  PutBe32(header, static_cast<uint32_t>(picture.width));
  PutBe32(header, static_cast<uint32_t>(picture.height));
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit indexed
  std::vector<uint8_t> palette;
  for (const Colour& colour : Colours(dac)) palette.insert(palette.end(), {colour.red, colour.green, colour.blue});
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(png, "IHDR", header);
  // An indexed picture needs its palette before the pixel data.
  PutChunk(png, "PLTE", palette);
  PutChunk(png, "IDAT", StoredZlib(raw));
  PutChunk(png, "IEND", {});
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // fclose is tested first so that the file is closed after a short write too; it can also fail
  // itself while flushing the last bytes.
  if (std::fclose(file) != 0 || !written) {
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace machine
#endif
