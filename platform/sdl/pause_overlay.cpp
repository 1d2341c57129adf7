#include "platform/sdl/pause_overlay.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/machine/video/text_font.h"

namespace sdl {

// The words over a paused picture, in the text font: the dots to light.
std::vector<SDL_Rect> PauseDots(const SDL_Rect& picture, const char* pauseKey) {
  const std::string lines[] = {"paused", "press " + std::string(pauseKey) + " to go on"};
  // Glyph pixels at the size of the game's own pixels: 200 lines a picture.
  const int dot = std::max(1, picture.h / 200);
  constexpr int kGlyphWidth = 8, kGlyphHeight = 16;
  std::vector<SDL_Rect> dots;
  int top = picture.y + picture.h / 2 - kGlyphHeight * dot;
  for (const std::string& line : lines) {
    const int width = static_cast<int>(line.size()) * kGlyphWidth * dot;
    int left = picture.x + (picture.w - width) / 2;
    for (const char c : line) {
      const machine::Glyph& glyph = machine::TextGlyph(static_cast<uint8_t>(c));
      for (int row = 0; row < kGlyphHeight; ++row)
        for (int bit = 0; bit < kGlyphWidth; ++bit)
          if ((glyph[static_cast<size_t>(row)] >> (7 - bit) & 1) != 0)
            dots.push_back({left + bit * dot, top + row * dot, dot, dot});
      left += kGlyphWidth * dot;
    }
    top += kGlyphHeight * dot;
  }
  return dots;
}

// Each component times 79/255 (black at 176 of 255, as SDL's blended fill
// rounds it), then the dots in white.
void DrawPauseOverlay(SDL_Surface* surface, const SDL_Rect& picture, const char* pauseKey) {
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  constexpr uint32_t kKept = 255 - 176;
  for (int y = picture.y; y < picture.y + picture.h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                            static_cast<ptrdiff_t>(y) * surface->pitch);
    for (int x = picture.x; x < picture.x + picture.w; ++x) {
      const uint32_t pixel = row[x];
      row[x] = (kKept * (pixel >> 16 & 0xFF) / 255) << 16 | (kKept * (pixel >> 8 & 0xFF) / 255) << 8 |
               kKept * (pixel & 0xFF) / 255;
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  const std::vector<SDL_Rect> dots = PauseDots(picture, pauseKey);
  SDL_FillRects(surface, dots.data(), static_cast<int>(dots.size()), SDL_MapRGB(surface->format, 255, 255, 255));
}

}  // namespace sdl
