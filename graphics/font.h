// The built-in 5x5 font.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/frame_buffer.h"

// Text is at most 255 characters; cells are 6 columns wide, the first glyph
// covering columns x+2..x+6 and rows y+1..y+5. A pixel that would fall
// outside the page is left out.
void DrawText(std::string_view text, int16_t x, int16_t y, uint8_t colour, FrameBuffer& target);
// The name the sliding hiscore table draws with, where the clipping is what
// it relies on. DrawText clips the same way, so that no text can ever write
// outside the page: the two are one operation.
inline void DrawTextClipped(std::string_view text, int16_t x, int16_t y, uint8_t colour, FrameBuffer& target) {
  DrawText(text, x, y, colour, target);
}
