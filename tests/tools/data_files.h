// Reading the generated data files back, independently of the game's code.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_vuro.h"

namespace datafiles {

using Bytes = std::vector<uint8_t>;

struct AnimationFile {
  const char* name;
  int width, height;
  const char* tag;
};

// The eight animations by number, with the sizes the game expects.
inline const std::array<AnimationFile, 8> kAnimations = {{
    {"torus1.mif", 32, 20, "32x20_vuro"},
    {"torus2.mif", 32, 20, "32x20_vuro"},
    {"ao!.mif", 32, 20, "32x20_vuro"},
    {"lamp.mif", 32, 20, "32x20_vuro"},
    {"question.mif", 64, 40, "64x40_vuro"},
    {"face.mif", 64, 40, "64x40_vuro"},
    {"orbit.mif", 64, 40, "64x40_vuro"},
    {"duck.mif", 32, 20, "32x20_vuro"},
}};

inline const char* const kDataFiles[] = {"gun2.pcx", "tausta.pcx", "torus1.mif", "torus2.mif", "ao!.mif",
                                         "lamp.mif", "question.mif", "face.mif", "orbit.mif", "duck.mif"};

inline Bytes Read(const std::filesystem::path& path) {
  const std::string text = vurotest::ReadFile(path);
  return Bytes(text.begin(), text.end());
}

inline Bytes ReadData(const std::string& name) { return Read(std::filesystem::path(vurotest::DataDirectory()) / name); }

inline uint16_t Word(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
inline uint32_t Long(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8) |
         (static_cast<uint32_t>(b.at(at + 2)) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}

// A PCX picture decoded strictly: every row must end exactly at BytesPerLine.
struct DecodedPcx {
  bool ok = false;
  std::string fault;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  size_t end = 0;  // file position just past the encoded rows
};

inline DecodedPcx DecodeStrict(const Bytes& file, size_t start) {
  DecodedPcx out;
  if (start + 128 > file.size()) {
    out.fault = "header past the end of the file";
    return out;
  }
  out.width = Word(file, start + 66);
  out.height = Word(file, start + 10) - Word(file, start + 6) + 1;
  size_t at = start + 128;
  for (int row = 0; row < out.height; ++row) {
    int count = 0;
    while (count < out.width) {
      if (at >= file.size()) {
        out.fault = "rows run past the end of the file";
        return out;
      }
      const uint8_t b = file[at++];
      int run = 1;
      uint8_t value = b;
      if (b >= 192) {
        run = b - 192;
        if (at >= file.size()) {
          out.fault = "run without its value";
          return out;
        }
        value = file[at++];
      }
      if (count + run > out.width) {
        out.fault = "a run crosses the end of row " + std::to_string(row);
        return out;
      }
      out.pixels.insert(out.pixels.end(), run, value);
      count += run;
    }
  }
  out.end = at;
  out.ok = true;
  return out;
}

// Frame positions from an animation header: entries 1..N-1.
inline std::vector<uint32_t> FramePositions(const Bytes& file) {
  std::vector<uint32_t> positions;
  const int frames = Word(file, 9) - 1;
  for (int k = 1; k <= frames; ++k) positions.push_back(Long(file, 15 + 4 * (k - 1)));
  return positions;
}

}  // namespace datafiles
