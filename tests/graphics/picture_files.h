// Small picture and animation files written by the tests themselves, in a
// scratch folder that is the current folder while a test runs (the game
// reads its files from there).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/data_formats.h"

namespace picturefiles {

using Bytes = std::vector<uint8_t>;

class ScratchFolder {
 public:
  ScratchFolder() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vuro-pictures-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    std::filesystem::current_path(folder_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path folder_;
};

inline void WriteFile(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using formats::PutLong;
using formats::PutWord;

inline void Append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

// A standard PCX header (8 bits, one plane, RLE) followed by `encoded`.
inline Bytes Pcx(uint16_t yMin, uint16_t yMax, uint16_t bytesPerLine, const Bytes& encoded) {
  Bytes bytes = formats::pcx::Header(yMin, yMax, bytesPerLine);
  Append(bytes, encoded);
  return bytes;
}

// Row-major pixels as literals, runs where a value needs one (>= 192).
inline Bytes EncodeLiterals(const Bytes& pixels) {
  Bytes encoded;
  for (uint8_t p : pixels) {
    if (p >= 192) encoded.push_back(0xC1);
    encoded.push_back(p);
  }
  return encoded;
}

inline Bytes PicturePcx(uint16_t width, uint16_t height, const Bytes& pixels) {
  return Pcx(0, static_cast<uint16_t>(height - 1), width, EncodeLiterals(pixels));
}

// An animation file: the 2,113-byte header, then the given pictures. Frame
// table entry k points at picture `order[k-1]` (empty: the pictures in turn),
// then come `extraOffsets`.
struct AnimationFile {
  std::string identifier = "animation";
  uint16_t frameCountField = 1;
  uint16_t width = 0;
  uint16_t height = 0;
  std::string sizeTag;
  int sizeTagLength = -1;  // the length byte; -1: the tag's own length
  uint8_t attribute = 0;
  std::vector<Bytes> pictures;
  std::vector<size_t> order;
  std::vector<uint32_t> extraOffsets;

  Bytes Build() const {
    namespace header = formats::animation;
    Bytes bytes(header::kHeaderBytes, 0);
    for (size_t i = 0; i < header::kIdentifierBytes && i < identifier.size(); ++i)
      bytes[header::kIdentifier + i] = static_cast<uint8_t>(identifier[i]);
    PutWord(bytes, header::kFrameCountField, frameCountField);
    PutWord(bytes, header::kWidth, width);
    PutWord(bytes, header::kHeight, height);
    bytes[header::kSizeTagLength] = static_cast<uint8_t>(sizeTagLength < 0 ? sizeTag.size() : sizeTagLength);
    for (size_t i = 0; i < sizeTag.size() && i < header::kSizeTagBytes; ++i)
      bytes[header::kSizeTag + i] = static_cast<uint8_t>(sizeTag[i]);
    bytes[header::kAttribute] = attribute;
    std::vector<uint32_t> positions;
    for (const Bytes& picture : pictures) {
      positions.push_back(static_cast<uint32_t>(bytes.size()));
      Append(bytes, picture);
    }
    size_t k = 1;
    if (order.empty()) {
      for (uint32_t position : positions) PutLong(bytes, header::FrameEntry(k++), position);
    } else {
      for (size_t picture : order) PutLong(bytes, header::FrameEntry(k++), positions.at(picture));
    }
    for (uint32_t offset : extraOffsets) PutLong(bytes, header::FrameEntry(k++), offset);
    return bytes;
  }
};

}  // namespace picturefiles
