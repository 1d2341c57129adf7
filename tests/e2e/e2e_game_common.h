// What the game's end-to-end runs share: the data files read back, the
// savegame's records, the frame a pass composes, scripts of timed input.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/machine.h"
#include "tests/support/data_formats.h"
#include "tests/support/run_vuro.h"

namespace e2egame {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

using formats::Long;
using formats::Word;

// A shipped picture's pixels; `width` and `height` are its size.
inline std::vector<uint8_t> DecodePcx(const std::string& file, size_t at, int& width, int& height) {
  const formats::pcx::Decoded picture = formats::pcx::Decode(file, at);
  EXPECT_TRUE(picture.ok) << picture.fault;
  width = picture.width;
  height = picture.height;
  return picture.pixels;
}

struct AnimationFile {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;  // frames[k - 1] is frame k
};

inline AnimationFile ReadAnimationFile(const std::filesystem::path& path) {
  const std::string file = vurotest::ReadFile(path);
  AnimationFile animation;
  namespace layout = formats::animation;
  animation.width = Word(file, layout::kWidth);
  animation.height = Word(file, layout::kHeight);
  const std::string tag(file.data() + layout::kSizeTag, static_cast<uint8_t>(file[layout::kSizeTagLength]));
  if (tag == "32x20_vuro") animation = {32, 20, {}};
  if (tag == "64x40_vuro") animation = {64, 40, {}};
  const int frames = Word(file, layout::kFrameCountField) - 1;
  for (size_t k = 1; k <= static_cast<size_t>(frames); ++k) {
    int w = 0, h = 0;
    animation.frames.push_back(DecodePcx(file, Long(file, layout::FrameEntry(k)), w, h));
  }
  return animation;
}

struct GameData {
  std::vector<uint8_t> backdrop;          // the prepared background page
  std::vector<AnimationFile> animations;  // [n - 1] is animation n
};

// The backdrop inverted, the gun picture stamped on at (243, 20).
inline GameData ReadGameData() {
  const std::filesystem::path dir = vurotest::DataDirectory();
  GameData data;
  int w = 0, h = 0;
  data.backdrop = DecodePcx(vurotest::ReadFile(dir / "tausta.pcx"), 0, w, h);
  for (auto& p : data.backdrop) p = static_cast<uint8_t>(255 - p);
  const std::vector<uint8_t> gun = DecodePcx(vurotest::ReadFile(dir / "gun2.pcx"), 0, w, h);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x)
      if (uint8_t g = gun[static_cast<size_t>(y * 64 + x)]; g != 0)
        data.backdrop[static_cast<size_t>((20 + y) * kWidth + 243 + x)] = g;
  for (const char* name :
       {"torus1.mif", "torus2.mif", "ao!.mif", "lamp.mif", "question.mif", "face.mif", "orbit.mif", "duck.mif"})
    data.animations.push_back(ReadAnimationFile(dir / name));
  return data;
}

struct Target {
  uint8_t animation, frame, path;
  int16_t angle, x, y, startX, startY;
  bool operator==(const Target&) const = default;
};

struct SaveGame {
  uint8_t shape = 0;
  uint16_t score = 0;
  int32_t timeLeft = 0;
  uint8_t gun = 0;
  int32_t shotTick = 0;
  uint8_t level = 0;
  uint16_t count = 0;
  std::vector<Target> targets;
};

inline SaveGame ReadSaveGame(const std::filesystem::path& path) {
  const std::string b = vurotest::ReadFile(path);
  SaveGame save;
  EXPECT_GE(b.size(), 64u) << path;
  if (b.size() < 64) return save;
  EXPECT_EQ(b.substr(0, 30), "VURO savegame. pretty useless.");
  save.shape = static_cast<uint8_t>(b[47]);
  save.score = Word(b, 48);
  save.timeLeft = static_cast<int32_t>(Long(b, 50));
  save.gun = static_cast<uint8_t>(b[54]);
  save.shotTick = static_cast<int32_t>(Long(b, 55));
  save.level = static_cast<uint8_t>(b[59]);
  save.count = Word(b, 60);
  EXPECT_EQ(b.size(), 64u + 13u * save.count);
  for (size_t at = 64; at + 13 <= b.size(); at += 13)
    save.targets.push_back({static_cast<uint8_t>(b[at]), static_cast<uint8_t>(b[at + 1]),
                            static_cast<uint8_t>(b[at + 2]), static_cast<int16_t>(Word(b, at + 3)),
                            static_cast<int16_t>(Word(b, at + 5)), static_cast<int16_t>(Word(b, at + 7)),
                            static_cast<int16_t>(Word(b, at + 9)), static_cast<int16_t>(Word(b, at + 11))});
  return save;
}

// The position of a target on its path at angle a, from its reference point.
inline std::pair<int, int> PathPosition(const Target& t, int a) {
  auto rad = [](int degrees) { return degrees * std::numbers::pi / 180.0; };
  double dx = 0, dy = 0;
  switch (t.path) {
    case 1:
      dx = 20 * std::cos(rad(a)) - 30 * std::sin(rad(-2 * a));
      dy = 30 * std::sin(rad(a)) + 20 * std::cos(rad(2 * a));
      break;
    case 2:
      dx = 60 * std::cos(rad(2 * a)) - 20 * std::sin(rad(-a));
      dy = 50 * std::sin(rad(a)) + 50 * std::cos(rad(a));
      break;
    case 3:
      dx = 40 * std::cos(rad(3 * a)) - std::sin(50 * rad(-a));
      dy = 25 * std::sin(rad(-a)) + 30 * std::cos(rad(a));
      break;
    case 4:
      dx = 10 * std::cos(rad(a)) - 30 * std::sin(rad(-2 * a));
      dy = 30 * std::sin(rad(a)) + 10 * std::cos(rad(2 * a));
      break;
    default: return {t.x, t.y};
  }
  return {t.startX + static_cast<int>(std::lround(dx)), t.startY + static_cast<int>(std::lround(dy))};
}

// A target as the next pass places and draws it.
struct Placed {
  int x, y, w, h;
  uint8_t animation;
  const std::vector<uint8_t>* picture;  // null: nothing drawn
};

// The savegame holds the angle and frame counter the next update starts
// from: the angle is used as it is, the counter moves on and wraps, and a
// counter equal to the frame count shows frame 1.
inline std::vector<Placed> NextPass(const GameData& data, const std::vector<Target>& targets) {
  std::vector<Placed> placed;
  for (const Target& t : targets) {
    const AnimationFile& a = data.animations.at(t.animation - 1);
    const int count = static_cast<int>(a.frames.size());
    int frame = t.frame + 1;
    if (frame > count) frame = 1;
    if (frame == count) frame = 1;
    const auto [x, y] = PathPosition(t, t.angle);
    placed.push_back(
        {x, y, a.width, a.height, t.animation, count > 0 ? &a.frames[static_cast<size_t>(frame - 1)] : nullptr});
  }
  return placed;
}

// The work buffer after the targets are drawn: the backdrop with each
// picture over it in order, index 0 transparent, cut to the play field.
inline std::vector<uint8_t> Compose(const GameData& data, const std::vector<Placed>& placed) {
  std::vector<uint8_t> page = data.backdrop;
  for (const Placed& p : placed) {
    if (p.picture == nullptr) continue;
    for (int i = 0; i < p.h; ++i)
      for (int j = 0; j < p.w; ++j) {
        const int row = p.y + i, column = p.x + j;
        if (row < 40 || row > 195 || column < 7 || column > 311) continue;
        if (uint8_t v = (*p.picture)[static_cast<size_t>(i * p.w + j)]; v != 0)
          page[static_cast<size_t>(row * kWidth + column)] = v;
      }
  }
  return page;
}

inline int PointsFor(uint8_t animation) { return animation <= 4 ? 25 : animation <= 7 ? 10 : 0; }

// A shot at the mouse position: which targets remain and what it scores.
struct Outcome {
  std::vector<size_t> remaining;  // indices into the targets before the shot
  int points = 0;
};

inline Outcome PredictShot(const GameData& data, const std::vector<Placed>& placed, int mouseX, int mouseY) {
  Outcome outcome;
  const std::vector<uint8_t> page = Compose(data, placed);
  const size_t aim = static_cast<size_t>(mouseY * kWidth + mouseX);
  const bool pixelHit = page[aim] != data.backdrop[aim];
  const int cx = mouseX - 4, cy = mouseY - 4;
  for (size_t i = 0; i < placed.size(); ++i) {
    const Placed& p = placed[i];
    if (pixelHit && p.x <= cx && cx <= p.x + p.w && p.y <= cy && cy <= p.y + p.h)
      outcome.points += PointsFor(p.animation);
    else
      outcome.remaining.push_back(i);
  }
  return outcome;
}

// Script moments: whole milliseconds well inside a display frame, so that
// every poll of one pass sees the same input.
inline int MidFrame(int ms) {
  for (;; ++ms) {
    const int64_t ns = int64_t{ms} * 1000000;
    if (machine::NextRetraceEnd(ns) - ns > 2000000 && machine::NextRetraceEnd(ns - 2000000) > ns) return ms;
  }
}

// Timed script lines, written out in time order with waits between them.
class Script {
 public:
  void At(int ms, const std::string& line) { lines_.push_back({ms, line}); }
  std::string Text() const {
    std::vector<std::pair<int, std::string>> lines = lines_;
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    int cursor = 0;
    for (const auto& [ms, line] : lines) {
      if (ms > cursor) text += "wait " + std::to_string(ms - cursor) + "\n";
      cursor = std::max(cursor, ms);
      text += line + "\n";
      // key takes the cursor 100 ms on
      if (line.rfind("key ", 0) == 0) cursor += 100;
    }
    return text;
  }

 private:
  std::vector<std::pair<int, std::string>> lines_;
};

// The digits of the 5 x 5 font, rows top to bottom.
inline const char* const* DigitGlyph(int digit) {
  static const char* const kDigits[10][5] = {
      {".###.", "#..##", "#.#.#", "##..#", ".###."}, {"..#..", ".##..", "..#..", "..#..", ".###."},
      {".###.", "#...#", "..##.", ".#...", "#####"}, {"#####", "...#.", "..##.", "....#", "####."},
      {"..##.", ".#.#.", "#####", "...#.", "...#."}, {"#####", "#....", "####.", "....#", "####."},
      {".###.", "#....", "####.", "#...#", ".###."}, {"#####", "....#", "...#.", "..#..", "..#.."},
      {".###.", "#...#", ".###.", "#...#", ".###."}, {".###.", "#...#", ".####", "....#", ".###."}};
  return kDigits[digit];
}

// Whether the dump shows `number` drawn at (x, y) in `colour` over the
// backdrop: set glyph pixels in the colour, the rest of each cell backdrop.
inline bool ShowsNumber(const std::string& pixels, const std::vector<uint8_t>& backdrop, int number, int x, int y,
                        uint8_t colour) {
  const std::string text = std::to_string(number);
  for (size_t k = 1; k <= text.size(); ++k)
    for (int i = 1; i <= 5; ++i)
      for (int j = 1; j <= 5; ++j) {
        const size_t at = static_cast<size_t>((y + i) * kWidth + x + 6 * static_cast<int>(k) + j - 5);
        const bool set = DigitGlyph(text[k - 1] - '0')[i - 1][j - 1] == '#';
        if (static_cast<uint8_t>(pixels[at]) != (set ? colour : backdrop[at])) return false;
      }
  return true;
}

inline std::string DumpPixels(const std::filesystem::path& dump) {
  const std::string bytes = vurotest::ReadFile(dump);
  EXPECT_EQ(bytes.size(), 1u + 64000u + 768u) << dump;
  EXPECT_EQ(bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]), 0x13);
  return bytes.size() > 64000 ? bytes.substr(1, 64000) : std::string(64000, '\0');
}

}  // namespace e2egame
