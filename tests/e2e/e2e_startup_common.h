// What the start-up runs share: the expected console lines and the memory
// the loaded data takes from the emulated heap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/data_formats.h"
#include "tests/support/run_vuro.h"
#include "tests/support/script_snippets.h"

namespace startup {

inline const char* const kAnimationFiles[8] = {"torus1.mif",   "torus2.mif", "ao!.mif",   "lamp.mif",
                                               "question.mif", "face.mif",   "orbit.mif", "duck.mif"};

using vurotest::kPassKeyPromptThenQuit;

inline const std::vector<std::string> kBanner = {"vuro taplimo! 1.0 beta", "a shooting gallery for the pc", ""};

inline std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

inline uint32_t HeapSize(uint32_t bytes) { return (bytes + 15) / 16 * 16; }

// The three picture buffers: work, gun, background.
inline uint32_t PictureBufferBytes() { return HeapSize(64000) + HeapSize(2560) + HeapSize(64000); }

using formats::Word;

struct AnimationSize {
  uint32_t frames = 0, width = 0, height = 0;
  // What the loader's memory check asks for: the product taken in full.
  uint32_t Asked() const { return frames * width * height; }
  // What the frames then take from the heap.
  uint32_t Taken() const { return frames * HeapSize(width * height); }
};

// N - 1 frames of W x H, W and H after the size tag.
inline AnimationSize ReadAnimationSize(const std::filesystem::path& file) {
  const std::string header = vurotest::ReadFile(file);
  AnimationSize size;
  namespace layout = formats::animation;
  if (header.size() < layout::kHeaderBytes) return size;
  size.frames = Word(header, layout::kFrameCountField) - 1u;
  size.width = Word(header, layout::kWidth);
  size.height = Word(header, layout::kHeight);
  const std::string tag = header.substr(layout::kSizeTag, static_cast<uint8_t>(header[layout::kSizeTagLength]));
  if (tag == "32x20_vuro") {
    size.width = 32;
    size.height = 20;
  } else if (tag == "64x40_vuro") {
    size.width = 64;
    size.height = 40;
  }
  return size;
}

inline uint32_t AnimationBytes(const std::filesystem::path& file) { return ReadAnimationSize(file).Taken(); }

// The lines of a start-up up to the key prompt on a machine that raises no
// warning.
inline std::vector<std::string> NormalLines(uint32_t memoryLeft, int loadedDots = 8) {
  std::vector<std::string> lines = kBanner;
  lines.push_back("checking system...done.");
  lines.push_back("checking files....ok.");
  lines.push_back("loading images..ok.");
  lines.push_back("loading animations." + std::string(loadedDots, '.') + "allright.");
  lines.push_back(std::to_string(memoryLeft) + " bytes memory left.");
  lines.push_back("");
  lines.push_back("press a key to proceed...oukei!@");
  return lines;
}

inline const char* const kFarewell = "tnx for playing vuro taplimo! 1.0 beta";

// Memory left after every animation file of `dir` is loaded.
inline uint32_t MemoryLeftAfterLoading(const std::filesystem::path& dir, uint32_t memory = 600000, int animations = 8) {
  uint32_t left = memory - PictureBufferBytes();
  for (int n = 0; n < animations; ++n) left -= AnimationBytes(dir / kAnimationFiles[n]);
  return left;
}

}  // namespace startup
