// The notice drawn into the window's own surface against the one SDL's
// software renderer draws as the presenter asks it to (a blended black box,
// white dots): the window shows the same notice either way.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/machine/video/notice_layer.h"

namespace {

// Fills a picture with seeded random colours, copies it, and draws one notice into the first copy
// through SDL and into the second with DrawNotice. Both take their box and dots from the same
// LayOutNotice result, so the pixel count at the end compares the drawing and not the layout.
TEST(NoticeDrawing, IsWhatTheSoftwareRendererDrew) {
  struct Case {
    int width, height;
    machine::NoticeRect picture;
    const char* text;
  };
  const Case cases[] = {{960, 720, {0, 0, 960, 720}, "capturing into vuro0001.gif (Ctrl+Shift+F5 stops)"},
                        {1920, 1080, {240, 0, 1440, 1080}, "world rank 3 of 40"},
                        {330, 240, {5, 0, 320, 240}, "watching the replay of entry 12 of the world table"}};
  std::mt19937 random(37);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint32_t> picture(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
    for (uint32_t& pixel : picture) pixel = random() & 0xFFFFFF;
    std::vector<uint32_t> expected = picture, drawn = picture;
    const machine::NoticeDrawing drawing = machine::LayOutNotice(c.text, c.picture);
    // The surface borrows the memory of expected: the renderer writes straight into the vector,
    // which must neither move nor shrink until the surface is freed.
    SDL_Surface* rendered = SDL_CreateRGBSurfaceWithFormatFrom(expected.data(), c.width, c.height, 32, c.width * 4,
                                                               SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(rendered);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    const SDL_Rect box{drawing.box.x, drawing.box.y, drawing.box.w, drawing.box.h};
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    // Alpha 176 leaves 79/255 of what lies beneath, so a channel of 255 under the box ends near
    // 79.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 176);
    SDL_RenderFillRect(renderer, &box);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    std::vector<SDL_Rect> dots;
    for (const machine::NoticeRect& dot : drawing.dots) dots.push_back({dot.x, dot.y, dot.w, dot.h});
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderFillRects(renderer, dots.data(), static_cast<int>(dots.size()));
    // SDL may queue draws, so they have to be carried out before the renderer goes and expected is
    // compared.
    SDL_RenderFlush(renderer);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(rendered);

    machine::DrawNotice(drawn.data(), c.width, c.height, c.width, drawing);
    size_t wrong = 0;
    for (size_t i = 0; i < drawn.size(); ++i) wrong += (drawn[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF);
    EXPECT_EQ(wrong, 0u);
    // Two drawings that both left the picture alone would also agree, so the notice must have dots
    // and change pixels.
    EXPECT_FALSE(dots.empty());
    EXPECT_NE(drawn, picture);
  }
}

}  // namespace
