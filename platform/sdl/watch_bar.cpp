/*
 * Turns a WatchBar into rectangles, paints them over the picture, and maps a pointer position back
 * to a part of the length. Both directions start from Measure, so a click lands where the bar was
 * drawn as long as the same picture rectangle is passed. LayOutBar only computes; the two
 * DrawWatchBar overloads, for a surface and for a renderer, paint its result in the same order and
 * colours. Nothing is kept between calls.
 */
#include "platform/sdl/watch_bar.h"

#include <algorithm>
#include <cstdint>

#include "platform/machine/video/text_font.h"

namespace sdl {

namespace {

constexpr int kGlyphWidth = 8, kGlyphHeight = 16;

struct Geometry {
  int dot = 1;
  SDL_Rect strip{}, track{};
  int textLeft = 0;
};

// One text line high at the game's pixel size (200 lines a picture), with
// a dot of room around the text.
Geometry Measure(const SDL_Rect& picture) {
  Geometry g;
  // Whole output pixels, rounded down: a picture 400 high gives 2 and so a strip of 40; one below
  // 200 still gets 1.
  g.dot = std::max(1, picture.h / 200);
  const int height = (kGlyphHeight + 4) * g.dot;
  g.strip = {picture.x, picture.y + picture.h - height, picture.w, height};
  g.textLeft = picture.x + 4 * g.dot;
  // The text takes at most 22 characters ("1:02:03.4 / 1:02:03.4 16x").
  const int trackLeft = g.textLeft + 24 * kGlyphWidth * g.dot;
  const int trackHeight = 4 * g.dot;
  // The track takes the width that text and margins leave: a 640 by 400 picture at x 0 gives 236
  // from x 392. A narrow picture can leave 0 or less.
  g.track = {trackLeft, g.strip.y + (height - trackHeight) / 2, picture.x + picture.w - 6 * g.dot - trackLeft,
             trackHeight};
  return g;
}

}  // namespace

BarPaint LayOutBar(const SDL_Rect& picture, const WatchBar& bar) {
  const Geometry g = Measure(picture);
  BarPaint paint;
  paint.strip = g.strip;
  paint.track = g.track;
  paint.played = g.track;
  paint.played.w = static_cast<int>(std::clamp(bar.played, 0.0, 1.0) * g.track.w);
  // `up` is how many dots a mark stands out above and below the track: level marks are 10 dots
  // tall, signature marks 14, within the strip's 20.
  auto marks = [&](const std::vector<double>& at, int up, std::vector<SDL_Rect>& into) {
    for (double fraction : at)
      into.push_back({g.track.x + static_cast<int>(std::clamp(fraction, 0.0, 1.0) * g.track.w) - g.dot / 2,
                      g.track.y - up * g.dot, std::max(1, g.dot), g.track.h + 2 * up * g.dot});
  };
  marks(bar.levels, 3, paint.levelMarks);
  marks(bar.signatures, 5, paint.signatureMarks);
  int left = g.textLeft;
  const int top = g.strip.y + 2 * g.dot;
  for (const char c : bar.text) {
    // The cast matters where char is signed: the code page 437 byte 0xAC must index as 172, not as
    // a negative number.
    const machine::Glyph& glyph = machine::TextGlyph(static_cast<uint8_t>(c));
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int bit = 0; bit < kGlyphWidth; ++bit)
        if ((glyph[static_cast<size_t>(row)] >> (7 - bit) & 1) != 0)
          paint.textDots.push_back({left + bit * g.dot, top + row * g.dot, g.dot, g.dot});
    left += kGlyphWidth * g.dot;
  }
  return paint;
}

double BarFraction(const SDL_Rect& picture, int x, int y) {
  const Geometry g = Measure(picture);
  if (y < g.strip.y || y >= g.strip.y + g.strip.h || x < g.strip.x || x >= g.strip.x + g.strip.w || g.track.w <= 0)
    return -1;
  // Over the text the clamp gives 0, in the right margin 1. With the track above, x 510 gives 118
  // / 236 = 0.5.
  return std::clamp(static_cast<double>(x - g.track.x) / g.track.w, 0.0, 1.0);
}

namespace {

struct Colours {
  uint8_t strip[3] = {16, 16, 24}, track[3] = {80, 80, 96}, played[3] = {232, 184, 48}, level[3] = {96, 200, 255},
          signature[3] = {255, 96, 96}, text[3] = {255, 255, 255};
};

}  // namespace

void DrawWatchBar(SDL_Surface* surface, const SDL_Rect& picture, const WatchBar& bar) {
  const BarPaint paint = LayOutBar(picture, bar);
  const Colours c;
  auto colour = [&](const uint8_t* rgb) { return SDL_MapRGB(surface->format, rgb[0], rgb[1], rgb[2]); };
  // Painted back to front: a signature mark covers a level mark at the same spot.
  SDL_FillRect(surface, &paint.strip, colour(c.strip));
  SDL_FillRect(surface, &paint.track, colour(c.track));
  SDL_FillRect(surface, &paint.played, colour(c.played));
  SDL_FillRects(surface, paint.levelMarks.data(), static_cast<int>(paint.levelMarks.size()), colour(c.level));
  SDL_FillRects(surface, paint.signatureMarks.data(), static_cast<int>(paint.signatureMarks.size()),
                colour(c.signature));
  SDL_FillRects(surface, paint.textDots.data(), static_cast<int>(paint.textDots.size()), colour(c.text));
}

void DrawWatchBar(SDL_Renderer* renderer, const SDL_Rect& picture, const WatchBar& bar) {
  const BarPaint paint = LayOutBar(picture, bar);
  const Colours c;
  auto fill = [&](const uint8_t* rgb, const SDL_Rect* rects, size_t count) {
    SDL_SetRenderDrawColor(renderer, rgb[0], rgb[1], rgb[2], 255);
    SDL_RenderFillRects(renderer, rects, static_cast<int>(count));
  };
  fill(c.strip, &paint.strip, 1);
  fill(c.track, &paint.track, 1);
  if (paint.played.w > 0) fill(c.played, &paint.played, 1);
  fill(c.level, paint.levelMarks.data(), paint.levelMarks.size());
  fill(c.signature, paint.signatureMarks.data(), paint.signatureMarks.size());
  // The renderer's draw colour stays at the text's white afterwards.
  fill(c.text, paint.textDots.data(), paint.textDots.size());
}

}  // namespace sdl
