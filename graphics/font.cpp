#include "graphics/font.h"
#include "graphics/font_glyphs.h"

#include <algorithm>

namespace {

constexpr int kCellWidth = 6;
constexpr size_t kMaxTextLength = 255;

struct GlyphTable {
  uint8_t pixels[kGlyphCount][kGlyphSize * kGlyphSize]{};
  constexpr GlyphTable() {
    for (int g = 0; g < kGlyphCount; ++g)
      for (int i = 0; i < kGlyphSize; ++i)
        for (int j = 0; j < kGlyphSize; ++j) pixels[g][i * kGlyphSize + j] = kGlyphRows[g][i][j] == '#' ? 1 : 0;
  }
};
constexpr GlyphTable kGlyphs;

// Codes 58..64 fall on the digit glyphs 3..9 (code - 55); space and the
// codes outside the table have no glyph.
const uint8_t* GlyphOf(uint8_t code) {
  if (code >= '0' && code <= '9') return kGlyphs.pixels[code - '0'];
  if (code >= 58 && code <= 'Z') return kGlyphs.pixels[code - 55];
  return nullptr;
}

}  // namespace

// Every pixel is tested against the page, so no text can write outside it.
void DrawText(std::string_view text, int16_t x, int16_t y, uint8_t colour, FrameBuffer& target) {
  const size_t length = std::min(text.size(), kMaxTextLength);
  for (size_t k = 1; k <= length; ++k) {
    const uint8_t* glyph = GlyphOf(static_cast<uint8_t>(text[k - 1]));
    if (glyph == nullptr) continue;
    const int left = x + kCellWidth * static_cast<int>(k) - kGlyphSize;
    for (int i = 1; i <= kGlyphSize; ++i) {
      const int row = y + i;
      if (row < 0 || row >= kScreenHeight) continue;
      for (int j = 1; j <= kGlyphSize; ++j) {
        const int column = left + j;
        if (column < 0 || column >= kScreenWidth) continue;
        if (glyph[(i - 1) * kGlyphSize + (j - 1)] != 0) target.pixels[row * kScreenWidth + column] = colour;
      }
    }
  }
}
