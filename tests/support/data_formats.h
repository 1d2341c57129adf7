// The data files' byte layouts as the tests and the assets tool read and
// write them, independent of the game's code: little-endian fields, PCX
// pictures and the animation file's header. Bytes are held in a
// std::string or a std::vector<uint8_t>; a field past the end throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

template <typename Bytes>
uint16_t Word(const Bytes& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(at)) | static_cast<uint8_t>(bytes.at(at + 1)) << 8);
}

template <typename Bytes>
uint32_t Long(const Bytes& bytes, size_t at) {
  return Word(bytes, at) | uint32_t{Word(bytes, at + 2)} << 16;
}

template <typename Bytes>
void PutWord(Bytes& bytes, size_t at, uint16_t value) {
  using Byte = typename Bytes::value_type;
  bytes.at(at) = static_cast<Byte>(value & 0xFF);
  bytes.at(at + 1) = static_cast<Byte>(value >> 8);
}

template <typename Bytes>
void PutLong(Bytes& bytes, size_t at, uint32_t value) {
  PutWord(bytes, at, static_cast<uint16_t>(value));
  PutWord(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

template <typename Bytes>
void AppendWord(Bytes& bytes, uint16_t value) {
  bytes.resize(bytes.size() + 2);
  PutWord(bytes, bytes.size() - 2, value);
}

template <typename Bytes>
void AppendLong(Bytes& bytes, uint32_t value) {
  bytes.resize(bytes.size() + 4);
  PutLong(bytes, bytes.size() - 4, value);
}

// ------------------------------------------------------------------- PCX
namespace pcx {

// Header fields (words unless said otherwise).
constexpr size_t kManufacturer = 0;  // byte: 10
constexpr size_t kVersion = 1;       // byte: 5, a 256-colour palette at the end
constexpr size_t kEncoding = 2;      // byte: 1, RLE
constexpr size_t kBitsPerPixel = 3;  // byte: 8
constexpr size_t kXMin = 4;
constexpr size_t kYMin = 6;
constexpr size_t kXMax = 8;
constexpr size_t kYMax = 10;
constexpr size_t kHorizontalDpi = 12;
constexpr size_t kVerticalDpi = 14;
constexpr size_t kPlanes = 65;  // byte: 1
constexpr size_t kBytesPerLine = 66;
constexpr size_t kPaletteType = 68;
constexpr size_t kHeaderBytes = 128;

// A code byte at or above this is a run: (byte - kRunMarker) times the next byte.
constexpr uint8_t kRunMarker = 0xC0;

// The header of an 8-bit, one-plane RLE picture, the rest zero. Ymin, Ymax
// and BytesPerLine are all the game reads of it.
template <typename Bytes = std::vector<uint8_t>>
Bytes Header(uint16_t yMin, uint16_t yMax, uint16_t bytesPerLine) {
  Bytes header(kHeaderBytes, 0);
  header[kManufacturer] = 10;
  header[kVersion] = 5;
  header[kEncoding] = 1;
  header[kBitsPerPixel] = 8;
  PutWord(header, kYMin, yMin);
  PutWord(header, kXMax, static_cast<uint16_t>(bytesPerLine == 0 ? 0 : bytesPerLine - 1));
  PutWord(header, kYMax, yMax);
  header[kPlanes] = 1;
  PutWord(header, kBytesPerLine, bytesPerLine);
  return header;
}

// A picture decoded strictly: BytesPerLine pixels a row, Ymax - Ymin + 1
// rows, no run across a row's end. On a fault `ok` is false and `fault`
// says what is wrong.
struct Decoded {
  bool ok = false;
  std::string fault;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // row-major, width * height
  size_t end = 0;               // the file position just past the rows
};

template <typename Bytes>
Decoded Decode(const Bytes& file, size_t start) {
  Decoded out;
  if (start + kHeaderBytes > file.size()) {
    out.fault = "header past the end of the file";
    return out;
  }
  out.width = Word(file, start + kBytesPerLine);
  out.height = Word(file, start + kYMax) - Word(file, start + kYMin) + 1;
  size_t at = start + kHeaderBytes;
  auto next = [&](uint8_t& value) {
    if (at >= file.size()) return false;
    value = static_cast<uint8_t>(file[at++]);
    return true;
  };
  for (int row = 0; row < out.height; ++row) {
    int count = 0;
    while (count < out.width) {
      uint8_t code = 0;
      if (!next(code)) {
        out.fault = "rows run past the end of the file";
        return out;
      }
      int run = 1;
      uint8_t value = code;
      if (code >= kRunMarker) {
        run = code - kRunMarker;
        if (!next(value)) {
          out.fault = "run without its value";
          return out;
        }
      }
      if (count + run > out.width) {
        out.fault = "a run crosses the end of row " + std::to_string(row);
        return out;
      }
      out.pixels.insert(out.pixels.end(), static_cast<size_t>(run), value);
      count += run;
    }
  }
  out.end = at;
  out.ok = true;
  return out;
}

}  // namespace pcx

// ------------------------------------------------------- animation files
namespace animation {

constexpr size_t kIdentifier = 0;  // "animation", no length byte
constexpr size_t kIdentifierBytes = 9;
constexpr size_t kFrameCountField = 9;  // word: the frame count + 1
constexpr size_t kWidth = 11;           // word
constexpr size_t kHeight = 13;          // word
constexpr size_t kFrameTable = 15;      // longs: where each frame's PCX header is
constexpr size_t kFrameTableEntries = 512;
constexpr size_t kSizeTagLength = 2063;  // byte
constexpr size_t kSizeTag = 2064;        // "WxH_vuro" and filler
constexpr size_t kSizeTagBytes = 16;
constexpr size_t kAttribute = 2080;  // byte
constexpr size_t kHeaderBytes = 2113;

// The table entry of frame k (from 1).
constexpr size_t FrameEntry(size_t k) { return kFrameTable + 4 * (k - 1); }

}  // namespace animation

}  // namespace formats
