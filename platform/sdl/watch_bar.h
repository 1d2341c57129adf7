// The bar over a replay watched with seeks: the moment and the length, the
// speed, the part played, marks where levels start and signatures were
// made. Drawn over the picture, never into the emulated screen, so
// screenshots and captures stay the game's.
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/sdl/watch_controls.h"

namespace sdl {

struct BarPaint {
  SDL_Rect strip{}, track{}, played{};
  std::vector<SDL_Rect> levelMarks, signatureMarks, textDots;
};

// Where each part goes over `picture` (output pixels): a strip along its
// foot, the text at its left, the track after it.
BarPaint LayOutBar(const SDL_Rect& picture, const WatchBar& bar);
// 0..1 of the length that a pointer at (x, y) on the track means; -1 when
// it is not on the strip.
double BarFraction(const SDL_Rect& picture, int x, int y);

void DrawWatchBar(SDL_Surface* surface, const SDL_Rect& picture, const WatchBar& bar);
void DrawWatchBar(SDL_Renderer* renderer, const SDL_Rect& picture, const WatchBar& bar);

}  // namespace sdl
