// The built-in 5x5 font.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/frame_buffer.h"

// Text is at most 255 characters; cells are 6 columns wide, the first glyph
// covering columns x+2..x+6 and rows y+1..y+5.
void DrawText(std::string_view text, int16_t x, int16_t y, uint8_t colour, FrameBuffer& target);
void DrawTextClipped(std::string_view text, int16_t x, int16_t y, uint8_t colour,
                     FrameBuffer& target);
