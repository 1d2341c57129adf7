/*
 * Lowers the DAC step by step by reading each colour back from it, so no palette copy is kept.
 */
#include "graphics/palette_effects.h"

#include "platform/platform.h"

namespace {

constexpr int kFadePasses = 64;  // components are 6-bit, so 64 steps reach black

// Stops at 0, since 0 - 1 would wrap to 255.
uint8_t OneDarker(uint8_t component) { return component == 0 ? 0 : component - 1; }

}  // namespace

void FadeToBlack() {
  for (int pass = 0; pass < kFadePasses; ++pass) {
    WaitRetraceStart();
    for (int index = 1; index <= 255; ++index) {
      uint8_t red, green, blue;
      GetDacColour(static_cast<uint8_t>(index), red, green, blue);
      SetDacColour(static_cast<uint8_t>(index), OneDarker(red), OneDarker(green), OneDarker(blue));
    }
  }
}
