// Reading the generated data files back, independently of the game's code.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/data_formats.h"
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

inline const char* const kDataFiles[] = {"gun2.pcx", "tausta.pcx",   "torus1.mif", "torus2.mif", "ao!.mif",
                                         "lamp.mif", "question.mif", "face.mif",   "orbit.mif",  "duck.mif"};

inline Bytes Read(const std::filesystem::path& path) {
  const std::string text = vurotest::ReadFile(path);
  return Bytes(text.begin(), text.end());
}

inline Bytes ReadData(const std::string& name) { return Read(std::filesystem::path(vurotest::DataDirectory()) / name); }

using formats::Long;
using formats::Word;

// Frame positions from an animation header: entries 1..N-1.
inline std::vector<uint32_t> FramePositions(const Bytes& file) {
  std::vector<uint32_t> positions;
  const int frames = Word(file, formats::animation::kFrameCountField) - 1;
  for (int k = 1; k <= frames; ++k)
    positions.push_back(Long(file, formats::animation::FrameEntry(static_cast<size_t>(k))));
  return positions;
}

}  // namespace datafiles
