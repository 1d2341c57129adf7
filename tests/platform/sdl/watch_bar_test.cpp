// The bar over a watched replay: both ways of drawing it agree, it lies
// along the picture's foot, and a click on it means the part of the length
// under the pointer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/sdl/watch_bar.h"

namespace {

sdl::WatchBar ABar() {
  sdl::WatchControls controls;
  controls.lengthNs = int64_t{190} * 1000000000;
  controls.positionNs = int64_t{42300} * 1000000;
  controls.levelStarts = {int64_t{2200} * 1000000, int64_t{100} * 1000000000};
  return sdl::BarOf(controls, {int64_t{150} * 1000000000});
}

TEST(WatchBar, TheSurfaceAndTheRendererDrawTheSame) {
  const SDL_Rect picture{80, 0, 800, 600};
  SDL_Surface* own = SDL_CreateRGBSurfaceWithFormat(0, 960, 600, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Surface* rendered = SDL_CreateRGBSurfaceWithFormat(0, 960, 600, 32, SDL_PIXELFORMAT_RGB888);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(rendered, nullptr);
  SDL_FillRect(own, nullptr, SDL_MapRGB(own->format, 10, 120, 30));
  SDL_FillRect(rendered, nullptr, SDL_MapRGB(rendered->format, 10, 120, 30));
  const sdl::WatchBar bar = ABar();
  sdl::DrawWatchBar(own, picture, bar);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(rendered);
  ASSERT_NE(renderer, nullptr);
  sdl::DrawWatchBar(renderer, picture, bar);
  SDL_RenderPresent(renderer);
  SDL_DestroyRenderer(renderer);
  int differ = 0, outside = 0;
  const uint32_t green = SDL_MapRGB(own->format, 10, 120, 30);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 960; ++x) {
      const uint32_t a = static_cast<uint32_t*>(own->pixels)[y * own->pitch / 4 + x];
      const uint32_t b = static_cast<uint32_t*>(rendered->pixels)[y * rendered->pitch / 4 + x];
      differ += a != b;
      // Over the picture's foot only: the rest and the side bars stay.
      const bool inBar = x >= picture.x && x < picture.x + picture.w && y >= 600 - 60;
      outside += !inBar && a != green;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(outside, 0);
  SDL_FreeSurface(own);
  SDL_FreeSurface(rendered);
}

TEST(WatchBar, AClickOnTheTrackMeansThatPartOfTheLength) {
  const SDL_Rect picture{0, 0, 960, 720};
  const sdl::BarPaint paint = sdl::LayOutBar(picture, ABar());
  const int y = paint.track.y + 1;
  EXPECT_DOUBLE_EQ(sdl::BarFraction(picture, paint.track.x, y), 0.0);
  EXPECT_NEAR(sdl::BarFraction(picture, paint.track.x + paint.track.w / 4, y), 0.25, 0.01);
  EXPECT_DOUBLE_EQ(sdl::BarFraction(picture, paint.track.x + paint.track.w + 3, y), 1.0);
  // On the strip left of the track: the start; above it: no seek.
  EXPECT_DOUBLE_EQ(sdl::BarFraction(picture, paint.strip.x + 2, y), 0.0);
  EXPECT_LT(sdl::BarFraction(picture, 400, paint.strip.y - 1), 0);
  // The played part ends at the moment, 42.3 s of 190 s.
  EXPECT_NEAR(static_cast<double>(paint.played.w) / paint.track.w, 42.3 / 190, 0.01);
  EXPECT_EQ(paint.levelMarks.size(), 2u);
  EXPECT_EQ(paint.signatureMarks.size(), 1u);
  EXPECT_EQ(ABar().text, "0:42.3 / 3:10.0 1x");
}

}  // namespace
