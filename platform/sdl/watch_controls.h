// The watcher's controls of a replay watched in the window: where it
// stands, how fast it plays, what each key does. No SDL: tested alone.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>


namespace sdl {

// ¼× up to 16×, halved and doubled.
inline constexpr std::array<double, 7> kWatchSpeeds{0.25, 0.5, 1, 2, 4, 8, 16};
inline constexpr const char* kWatchSpeedNames[] = {"¼×", "½×", "1×", "2×", "4×", "8×", "16×"};
constexpr int kNormalSpeed = 2;
constexpr int64_t kWatchJumpNs = int64_t{5} * 1000000000;
// One frame of the VGA, rounded: what , and . step by.
constexpr int64_t kWatchFrameNs = 14268000;

struct WatchControls {
  int64_t positionNs = 0;
  int64_t lengthNs = 0;      // the moment of the replay's last input, or the program's end once known
  int speed = kNormalSpeed;  // into kWatchSpeeds
  bool paused = false;
  std::vector<int64_t> levelStarts;  // moments, in order

  void SeekTo(int64_t ns) { positionNs = std::clamp<int64_t>(ns, 0, lengthNs); }

  // A key pressed while watching (its make code, and the character it
  // types); false for one that is no control.
  bool Key(uint8_t scanCode, uint8_t charCode) {
    if (charCode == '+' || charCode == ']' || scanCode == 0x4E) {  // and keypad +
      speed = std::min<int>(speed + 1, static_cast<int>(kWatchSpeeds.size()) - 1);
      return true;
    }
    if (charCode == '-' || charCode == '[' || scanCode == 0x4A) {
      speed = std::max(speed - 1, 0);
      return true;
    }
    if (charCode == ',' || charCode == '.') {
      paused = true;
      SeekTo(positionNs + (charCode == ',' ? -kWatchFrameNs : kWatchFrameNs));
      return true;
    }
    if (charCode == ' ' || charCode == 'k' || charCode == 'K') {
      // At the end, going on starts again.
      if (paused && positionNs >= lengthNs) positionNs = 0;
      paused = !paused;
      return true;
    }
    if (charCode >= '0' && charCode <= '9') {
      SeekTo(lengthNs / 10 * (charCode - '0'));
      return true;
    }
    switch (scanCode) {
      case 0x4B: SeekTo(positionNs - kWatchJumpNs); return true;  // left
      case 0x4D: SeekTo(positionNs + kWatchJumpNs); return true;  // right
      case 0x47: SeekTo(0); return true;                          // Home
      case 0x4F: SeekTo(lengthNs); return true;                   // End
      case 0x49: {                                                // Page Up
        // The start of this level when well inside it, else of the one before.
        int64_t to = 0;
        for (int64_t start : levelStarts)
          if (start + 1000000000 < positionNs) to = start;
        SeekTo(to);
        return true;
      }
      case 0x51:  // Page Down
        for (int64_t start : levelStarts)
          if (start > positionNs) {
            SeekTo(start);
            return true;
          }
        return true;
      default: return false;
    }
  }

  // Real time `realNs` went by: playing, the moment moves on as fast as
  // the speed says, and stops at the end. True when it got there now.
  bool Advance(int64_t realNs) {
    if (paused) return false;
    positionNs += static_cast<int64_t>(static_cast<double>(realNs) * kWatchSpeeds[static_cast<size_t>(speed)]);
    if (positionNs < lengthNs) return false;
    positionNs = lengthNs;
    paused = true;
    return true;
  }
};

// What the bar over the picture shows (watch_bar.h draws it).
struct WatchBar {
  bool shown = false;
  std::string text;                        // code page 437: "0:42.3 / 3:10.0  2x"
  double played = 0;                       // 0..1 of the length
  std::vector<double> levels, signatures;  // 0..1 of the length
  bool operator==(const WatchBar&) const = default;
};

// "0:42.3", "1:02:03.4": minutes and seconds to the tenth, rounded down.
inline std::string MomentText(int64_t ns) {
  const int64_t tenths = std::max<int64_t>(ns, 0) / 100000000;
  const int64_t seconds = tenths / 10, minutes = seconds / 60, hours = minutes / 60;
  char text[40];
  if (hours > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes % 60), static_cast<long long>(seconds % 60),
                  static_cast<long long>(tenths % 10));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(minutes),
                  static_cast<long long>(seconds % 60), static_cast<long long>(tenths % 10));
  return text;
}

// "0:42.3 / 3:10.0, 2×", and "paused" when it is.
inline std::string WatchLine(const WatchControls& controls) {
  std::string line = MomentText(controls.positionNs) + " / " + MomentText(controls.lengthNs) + ", " +
                     kWatchSpeedNames[controls.speed];
  if (controls.paused) line += ", paused";
  return line;
}

}  // namespace sdl

namespace sdl {

// The bar for `controls`, with the signatures' moments.
inline WatchBar BarOf(const WatchControls& controls, const std::vector<int64_t>& signatures) {
  static constexpr const char* kSpeeds[] = {"\xACx", "\xABx", "1x", "2x", "4x", "8x", "16x"};  // CP437 1/4, 1/2
  WatchBar bar;
  bar.shown = true;
  bar.text = MomentText(controls.positionNs) + " / " + MomentText(controls.lengthNs) + " " + kSpeeds[controls.speed];
  const double length = controls.lengthNs > 0 ? static_cast<double>(controls.lengthNs) : 1.0;
  bar.played = static_cast<double>(controls.positionNs) / length;
  for (int64_t at : controls.levelStarts) bar.levels.push_back(static_cast<double>(at) / length);
  for (int64_t at : signatures) bar.signatures.push_back(static_cast<double>(at) / length);
  return bar;
}

}  // namespace sdl
