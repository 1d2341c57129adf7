// The pause overlay: the picture dimmed, "paused" and the key that goes on
// in the text font over it.
#pragma once

#include <SDL.h>

#include <vector>

namespace sdl {

// The dots of the words over a paused picture shown in `picture`.
std::vector<SDL_Rect> PauseDots(const SDL_Rect& picture, const char* pauseKey);
// The overlay drawn into a 32-bit RGB surface, as SDL's software renderer
// draws it with a blended black fill of alpha 176 and white dots.
void DrawPauseOverlay(SDL_Surface* surface, const SDL_Rect& picture, const char* pauseKey);

}  // namespace sdl
