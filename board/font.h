// The game's own 5 x 5 glyphs, for the page to draw names and scores as
// the hiscore screen does. A test holds the drawing to the game's DrawText.
#pragma once

#include <cstdint>

#include "graphics/font_glyphs.h"

namespace board {

// The rows of a character's glyph, or nothing (a blank cell). As in the
// game, codes 58..64 fall on the digits 3..9.
inline const char* const* GlyphRows(uint8_t code) {
  if (code >= '0' && code <= '9') return ::kGlyphRows[code - '0'];
  if (code >= 58 && code <= 'Z') return ::kGlyphRows[code - 55];
  return nullptr;
}

}  // namespace board
