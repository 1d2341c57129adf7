// The one palette everything is drawn under, and the plan of its ranges.
#pragma once

#include <array>
#include <cstdint>

namespace assets {

struct Rgb {
  uint8_t r, g, b;  // 6-bit DAC components, 0..63
};

using Palette = std::array<Rgb, 256>;

// A run of palette entries from dark to light.
struct Ramp {
  uint8_t first;
  uint8_t count;
  constexpr uint8_t Last() const { return static_cast<uint8_t>(first + count - 1); }
  constexpr bool Holds(int index) const { return index >= first && index <= Last(); }
};

// Colours the game itself draws with.
constexpr uint8_t kMenuText = 1;
constexpr uint8_t kReloadingCrosshair = 8;
constexpr uint8_t kNewHiscoreRow = 14;
constexpr uint8_t kBrightText = 15;
constexpr uint8_t kHiscoreRowFirst = 22;  // .. 31, one colour a row
constexpr uint8_t kPanelText = 240;

// Target ramps: 32..127. No picture of the backdrop or the gun uses them,
// so every opaque target pixel differs from what lies behind it.
namespace target {
constexpr Ramp kGold{32, 12};
constexpr Ramp kRed{44, 12};
constexpr Ramp kTeal{56, 12};
constexpr Ramp kBlue{68, 12};
constexpr Ramp kViolet{80, 12};
constexpr Ramp kSkin{92, 12};
constexpr Ramp kGreen{104, 12};
constexpr Ramp kWhite{116, 12};
constexpr uint8_t kFirst = 32, kLast = 127;
}  // namespace target

// The backdrop as the game shows it (after inverting): 128..239.
namespace scene {
constexpr Ramp kNight{128, 16};
constexpr Ramp kWood{144, 16};
constexpr Ramp kVelvet{160, 16};
constexpr Ramp kBrass{176, 12};
constexpr Ramp kBulb{188, 8};
constexpr Ramp kCream{196, 12};
constexpr Ramp kSlate{208, 12};
constexpr Ramp kHills{220, 12};
constexpr Ramp kSteel{232, 8};
constexpr uint8_t kFirst = 128, kLast = 239;
}  // namespace scene

// The gun picture, stamped uninverted: 241..255.
namespace gun {
constexpr Ramp kMetal{241, 10};
constexpr Ramp kGrip{251, 5};
constexpr uint8_t kFirst = 241, kLast = 255;
}  // namespace gun

const Palette& GamePalette();

// 768 bytes of 8-bit components, each v with v >> 2 the DAC value.
// `reversed`: entry p holds game entry 255 - p (the backdrop file's trailer,
// so that a viewer shows the picture the game shows after inverting it).
std::array<uint8_t, 768> PaletteBytes(bool reversed = false);

uint8_t To8Bit(uint8_t component);

}  // namespace assets
