// The pause overlay drawn into the window's own surface against the one
// SDL's software renderer drew over the same picture.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/sdl/pause_overlay.h"

namespace {

// Draws the pause overlay over the same random picture in two ways and compares every pixel of the
// window. The reference is SDL's software renderer, which blends black over the picture's
// rectangle and then fills the dots in white; the other is DrawPauseOverlay on a plain surface.
// The reference takes its dots from PauseDots, so the test is about how they are drawn and not
// where they belong.
TEST(PauseOverlay, IsWhatTheSoftwareRendererDrew) {
  struct Case {
    int width, height;
    SDL_Rect picture;
    const char* key;
  };
  // The second and third windows have bars, 240 and 5 columns on each side, which the overlay must
  // leave as they were.
  const Case cases[] = {{960, 720, {0, 0, 960, 720}, "Pause"},
                        {1920, 1080, {240, 0, 1440, 1080}, "Alt+P"},
                        {330, 240, {5, 0, 320, 240}, "Pause"}};
  std::mt19937 random(176);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::vector<uint32_t> picture(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
    for (uint32_t& pixel : picture) pixel = random() & 0xFFFFFF;
    std::vector<uint32_t> expected = picture, drawn = picture;
    SDL_Surface* rendered = SDL_CreateRGBSurfaceWithFormatFrom(expected.data(), c.width, c.height, 32, c.width * 4,
                                                               SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(rendered);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    // Without blending the fill would replace the picture with black. At alpha 176 a component of
    // 255 comes out at about 79.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 176);
    SDL_RenderFillRect(renderer, &c.picture);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    const std::vector<SDL_Rect> dots = sdl::PauseDots(c.picture, c.key);
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderFillRects(renderer, dots.data(), static_cast<int>(dots.size()));
    SDL_RenderFlush(renderer);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(rendered);

    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(drawn.data(), c.width, c.height, 32, c.width * 4,
                                                              SDL_PIXELFORMAT_RGB888);
    sdl::DrawPauseOverlay(surface, c.picture, c.key);
    SDL_FreeSurface(surface);
    size_t wrong = 0;
    // The top byte carries no colour and is left out.
    for (size_t i = 0; i < drawn.size(); ++i) wrong += (drawn[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF);
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(dots.empty());
    EXPECT_NE(drawn, picture);  // the overlay was drawn at all
  }
}

}  // namespace
