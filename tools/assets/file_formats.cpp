/*
 * Encodes pictures as PCX and packs them behind a header that records where each one starts.
 * Frames of an animation go through EncodePcx with the same palette, so each ends in an identical
 * trailer. That trailer can double as the palette at the fixed slot before kPaletteEnd, and the
 * padding between frames exists to make it land there. Input that the formats cannot hold throws
 * std::invalid_argument.
 */
#include "tools/assets/file_formats.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/support/data_formats.h"
#include "tools/assets/palette.h"

namespace assets {
namespace {

namespace pcx = formats::pcx;
namespace header = formats::animation;
using formats::PutLong;
using formats::PutWord;

// A PCX run byte keeps its top two bits for the marker, which leaves six for the count.
constexpr int kLongestRun = 63;

}  // namespace

Bytes EncodePcx(const Picture& picture, const std::array<uint8_t, 768>& palette) {
  // Rows are written without a padding byte, and PCX wants an even number of bytes per line.
  if (picture.width % 2 != 0 || picture.width <= 0 || picture.height <= 0 || picture.height > 255)
    throw std::invalid_argument("PCX picture size not supported");
  Bytes bytes = pcx::Header(0, static_cast<uint16_t>(picture.height - 1), static_cast<uint16_t>(picture.width));
  PutWord(bytes, pcx::kHorizontalDpi, 72);
  PutWord(bytes, pcx::kVerticalDpi, 72);
  PutWord(bytes, pcx::kPaletteType, 1);  // colour

  for (int y = 0; y < picture.height; ++y) {
    int x = 0;
    while (x < picture.width) {
      const uint8_t value = picture.At(x, y);
      int run = 1;
      while (x + run < picture.width && run < kLongestRun && picture.At(x + run, y) == value) ++run;
      // A lone value at or above the marker would be read as a count, so it is written as a run of
      // one: 200 becomes 0xC1, 0xC8.
      if (run > 1 || value >= pcx::kRunMarker) {
        bytes.push_back(static_cast<uint8_t>(pcx::kRunMarker | run));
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
  if (animation.frames.empty() || animation.frames.size() > 100 || tag.size() > header::kSizeTagBytes)
    throw std::invalid_argument(std::string("animation not representable: ") + animation.fileName);

  Bytes file(header::kHeaderBytes, 0);
  std::memcpy(file.data() + header::kIdentifier, "animation", header::kIdentifierBytes);
  // The stored count is one above the number of frames, matching the offsets below, which start at
  // entry 1.
  PutWord(file, header::kFrameCountField, static_cast<uint16_t>(animation.frames.size() + 1));
  PutWord(file, header::kWidth, static_cast<uint16_t>(animation.width));
  PutWord(file, header::kHeight, static_cast<uint16_t>(animation.height));
  file[header::kSizeTagLength] = static_cast<uint8_t>(tag.size());
  std::memcpy(file.data() + header::kSizeTag, tag.data(), tag.size());
  file[header::kAttribute] = 0;

  const auto palette = PaletteBytes();
  const size_t slotStart = kPaletteEnd - palette.size();
  // Starting as true without holdsPalette switches off both palette steps below.
  bool paletteLaid = !holdsPalette;
  for (size_t k = 0; k < animation.frames.size(); ++k) {
    const Picture& frame = animation.frames[k];
    if (frame.width != animation.width || frame.height != animation.height)
      throw std::invalid_argument(std::string("frame size differs: ") + animation.fileName);
    const Bytes picture = EncodePcx(frame, palette);
    // The first frame that would reach into the slot decides. With 60000 bytes so far, a 4000-byte
    // picture is padded to start at 60592 and end at 64592; a 5000-byte one would end too late, so
    // it follows the bare palette. Earlier frames all ended by slotStart, so the resizes pad and
    // do not cut.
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
    // Taken after any padding and before the append, so the offset is the frame's first byte.
    PutLong(file, header::FrameEntry(k + 1), static_cast<uint32_t>(file.size()));
    file.insert(file.end(), picture.begin(), picture.end());
  }
  // All frames ended before the slot, so zeros fill the space up to it.
  if (!paletteLaid) {
    file.resize(slotStart, 0);
    file.insert(file.end(), palette.begin(), palette.end());
  }
  return file;
}

}  // namespace assets
