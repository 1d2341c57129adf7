#include "tools/assets/file_formats.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "tools/assets/palette.h"

namespace assets {
namespace {

constexpr int kPcxHeaderBytes = 128;
constexpr int kLongestRun = 63;
constexpr uint8_t kRunMarker = 0xC0;

void PutWord(Bytes& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutLong(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

Bytes EncodePcx(const Picture& picture, const std::array<uint8_t, 768>& palette) {
  if (picture.width % 2 != 0 || picture.width <= 0 || picture.height <= 0 || picture.height > 255)
    throw std::invalid_argument("PCX picture size not supported");
  Bytes bytes(kPcxHeaderBytes, 0);
  bytes[0] = 10;  // manufacturer
  bytes[1] = 5;   // version: 256-colour palette at the end
  bytes[2] = 1;   // RLE
  bytes[3] = 8;   // bits per pixel
  PutWord(bytes, 8, static_cast<uint16_t>(picture.width - 1));
  PutWord(bytes, 10, static_cast<uint16_t>(picture.height - 1));
  PutWord(bytes, 12, 72);
  PutWord(bytes, 14, 72);
  bytes[65] = 1;  // planes
  PutWord(bytes, 66, static_cast<uint16_t>(picture.width));
  PutWord(bytes, 68, 1);  // colour palette

  for (int y = 0; y < picture.height; ++y) {
    int x = 0;
    while (x < picture.width) {
      const uint8_t value = picture.At(x, y);
      int run = 1;
      while (x + run < picture.width && run < kLongestRun && picture.At(x + run, y) == value) ++run;
      if (run > 1 || value >= kRunMarker) {
        bytes.push_back(static_cast<uint8_t>(kRunMarker | run));
        bytes.push_back(value);
      } else {
        bytes.push_back(value);
      }
      x += run;
    }
  }
  bytes.push_back(0x0C);
  bytes.insert(bytes.end(), palette.begin(), palette.end());
  return bytes;
}

Bytes BuildAnimationFile(const Animation& animation, bool holdsPalette) {
  const std::string tag = std::to_string(animation.width) + "x" + std::to_string(animation.height) + "_vuro";
  if (animation.frames.empty() || animation.frames.size() > 100 || tag.size() > 16)
    throw std::invalid_argument(std::string("animation not representable: ") + animation.fileName);

  Bytes file(kAnimationHeaderBytes, 0);
  std::memcpy(file.data(), "animation", 9);
  PutWord(file, 9, static_cast<uint16_t>(animation.frames.size() + 1));
  PutWord(file, 11, static_cast<uint16_t>(animation.width));
  PutWord(file, 13, static_cast<uint16_t>(animation.height));
  file[2063] = static_cast<uint8_t>(tag.size());
  std::memcpy(file.data() + 2064, tag.data(), tag.size());
  file[2080] = 0;  // attribute

  const auto palette = PaletteBytes();
  const size_t slotStart = kPaletteEnd - palette.size();
  bool paletteLaid = !holdsPalette;
  for (size_t k = 0; k < animation.frames.size(); ++k) {
    const Picture& frame = animation.frames[k];
    if (frame.width != animation.width || frame.height != animation.height)
      throw std::invalid_argument(std::string("frame size differs: ") + animation.fileName);
    const Bytes picture = EncodePcx(frame, palette);
    if (!paletteLaid && file.size() + picture.size() > slotStart) {
      if (file.size() + picture.size() > kPaletteEnd) {
        // The frame cannot end on the slot: lay the palette bare, frame after it.
        file.resize(slotStart, 0);
        file.insert(file.end(), palette.begin(), palette.end());
      } else {
        // Pad so that this frame's own trailer is the palette the game reads.
        file.resize(kPaletteEnd - picture.size(), 0);
      }
      paletteLaid = true;
    }
    PutLong(file, 15 + 4 * k, static_cast<uint32_t>(file.size()));
    file.insert(file.end(), picture.begin(), picture.end());
  }
  if (!paletteLaid) {
    file.resize(slotStart, 0);
    file.insert(file.end(), palette.begin(), palette.end());
  }
  return file;
}

}  // namespace assets
