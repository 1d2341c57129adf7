// The window's CPU scaling against the picture SDL's software renderer
// made of the same frame (the present path before it), and its updates of
// only the changed parts against drawing everything.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/sdl/frame_scaler.h"
#include "platform/sdl/scaling.h"

namespace {

using machine::Picture;
using sdl::FrameScaler;
using sdl::Palette;
using sdl::ScaleMode;

// Each pixel takes the low byte of one draw, so every palette index from 0 to 255 can occur. The
// generator comes by reference and moves on with each call: the same seed and the same order of
// calls give the same pictures.
Picture RandomPicture(int width, int height, std::mt19937& random) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (uint8_t& pixel : picture.pixels) pixel = static_cast<uint8_t>(random());
  return picture;
}

// The top byte is fixed at FF and the 24 colour bits are random. The top byte takes no part in the
// comparisons, since both ways of drawing mask it off afterwards.
Palette RandomPalette(std::mt19937& random) {
  Palette palette;
  for (uint32_t& colour : palette) colour = 0xFF000000u | (random() & 0xFFFFFF);
  return palette;
}

// Rows lie one after another with no padding: pixel (x, y) is at y * width + x, and a row is width
// * 4 bytes long. Both ways of drawing rely on this for their pitch.
struct Output {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // XRGB, the window's pixels
};

// Both ways of drawing take their layout from here, so a difference between their outputs comes
// from the drawing and not from the placement.
sdl::Layout LayoutOf(ScaleMode mode, const Picture& picture, int width, int height) {
  return sdl::ComputeLayout(mode, picture.width, picture.height, width, height);
}

// The renderer's way: the picture enlarged by whole factors into an ARGB
// texture, the output cleared black, the texture copied onto the target.
Output ThroughRenderer(ScaleMode mode, const Picture& picture, const Palette& palette, int width, int height) {
  const sdl::Layout layout = LayoutOf(mode, picture, width, height);
  // A prescale size of 0 means no enlargement, hence the factor 1. In the sharp mode 320x200 on
  // 1920x1080 is prescaled to 1280x1000, which gives fx = 4 and fy = 5.
  const int fx = layout.prescaleWidth > 0 ? layout.prescaleWidth / picture.width : 1;
  const int fy = layout.prescaleHeight > 0 ? layout.prescaleHeight / picture.height : 1;
  Output output{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * static_cast<size_t>(height))};
  // The surface borrows the vector's memory, so the vector must not be resized while the surface
  // exists. Freeing the surface leaves the pixels in place.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(output.pixels.data(), width, height, 32, width * 4,
                                                            SDL_PIXELFORMAT_RGB888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           picture.width * fx, picture.height * fy);
  EXPECT_TRUE(surface != nullptr && renderer != nullptr && texture != nullptr) << SDL_GetError();
  std::vector<uint32_t> enlarged(static_cast<size_t>(picture.width * fx) * static_cast<size_t>(picture.height * fy));
  // The whole-number divisions repeat each source pixel fx times across and fy times down: with fx
  // = 4, columns 4 to 7 all read source column 1.
  for (int y = 0; y < picture.height * fy; ++y)
    for (int x = 0; x < picture.width * fx; ++x)
      enlarged[static_cast<size_t>(y * picture.width * fx + x)] =
          palette[picture.pixels[static_cast<size_t>((y / fy) * picture.width + x / fx)]];
  SDL_UpdateTexture(texture, nullptr, enlarged.data(), picture.width * fx * 4);
  // The copy below samples with the mode the texture has at that time, so this has to come first.
  SDL_SetTextureScaleMode(texture, layout.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  const SDL_Rect target{layout.target.x, layout.target.y, layout.target.w, layout.target.h};
  SDL_RenderCopy(renderer, texture, nullptr, &target);
  // The renderer may queue its commands. The flush carries them out, so that the pixels are
  // complete before the renderer goes and they are read.
  SDL_RenderFlush(renderer);
  // The texture belongs to the renderer and the renderer draws into the surface, so they are
  // released in this order.
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
  for (uint32_t& pixel : output.pixels) pixel &= 0xFFFFFF;  // the byte no display shows
  return output;
}

// The scaler's way, into a black output of the same size.
struct Scaled {
  // Kept between calls of Update: a call with whole = false draws only what differs from the
  // picture and palette given before.
  FrameScaler scaler;
  // Starts black and is not cleared between updates, because a partial update relies on the pixels
  // the earlier ones left.
  Output output;
  sdl::Rect target;
  // The layout is set once, from this picture's size, so later pictures passed to Update must have
  // the same size.
  Scaled(ScaleMode mode, const Picture& picture, int width, int height)
      : output{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * static_cast<size_t>(height))} {
    const sdl::Layout layout = LayoutOf(mode, picture, width, height);
    const int fx = layout.prescaleWidth > 0 ? layout.prescaleWidth / picture.width : 1;
    const int fy = layout.prescaleHeight > 0 ? layout.prescaleHeight / picture.height : 1;
    target = layout.target;
    scaler.SetLayout(picture.width, picture.height, fx, fy, target.w, target.h, layout.linear);
  }
  std::vector<sdl::Rect> Update(const Picture& picture, const Palette& palette, bool whole) {
    // The scaler knows only the target, so it gets the address of the target's top left pixel
    // together with the row length of the whole output. With a target at (320, 40) in a 1920 wide
    // output that is pixel 40 * 1920 + 320 = 77120, and stepping by whole output rows leaves the
    // bars beside it alone.
    auto* origin = reinterpret_cast<uint8_t*>(output.pixels.data() +
                                              static_cast<size_t>(target.y) * static_cast<size_t>(output.width) +
                                              static_cast<size_t>(target.x));
    std::vector<sdl::Rect> parts = scaler.Update(picture, palette, whole, origin, output.width * 4);
    // The same mask as in ThroughRenderer. It also passes over pixels kept from earlier updates,
    // which it no longer changes.
    for (uint32_t& pixel : output.pixels) pixel &= 0xFFFFFF;
    return parts;
  }
};

// One picture size and one output size in one mode; the name marks failures in the test log.
struct LayoutCase {
  const char* name;
  ScaleMode mode;
  int pictureWidth, pictureHeight, width, height;
};

// The default window, fullscreen, odd sizes, each mode, graphics and text.
const LayoutCase kLayouts[] = {
    {"sharp 960x720", ScaleMode::kSharp, 320, 200, 960, 720},
    {"sharp 1920x1080", ScaleMode::kSharp, 320, 200, 1920, 1080},
    {"sharp 1003x751", ScaleMode::kSharp, 320, 200, 1003, 751},
    {"sharp 300x200", ScaleMode::kSharp, 320, 200, 300, 200},
    {"sharp 320x240", ScaleMode::kSharp, 320, 200, 320, 240},
    {"sharp text 960x720", ScaleMode::kSharp, 720, 400, 960, 720},
    {"sharp text 1920x1080", ScaleMode::kSharp, 720, 400, 1920, 1080},
    {"sharp text 700x525", ScaleMode::kSharp, 720, 400, 700, 525},
    {"integer 960x720", ScaleMode::kInteger, 320, 200, 960, 720},
    {"integer 1000x1000", ScaleMode::kInteger, 320, 200, 1000, 1000},
    {"integer text 1920x1080", ScaleMode::kInteger, 720, 400, 1920, 1080},
    {"nearest 1003x751", ScaleMode::kNearest, 320, 200, 1003, 751},
    {"nearest text 960x720", ScaleMode::kNearest, 720, 400, 960, 720},
    {"smooth 960x720", ScaleMode::kSmooth, 320, 200, 960, 720},
    {"smooth 1280x1024", ScaleMode::kSmooth, 320, 200, 1280, 1024},
    {"smooth text 640x480", ScaleMode::kSmooth, 720, 400, 640, 480},
};

// Rounding that differs by one is the fault to find: compared exactly.
void ExpectSame(const Output& expected, const Output& actual) {
  // The counter goes up at every difference, but the position is stored only while it was still 0,
  // so the message shows the first one. Both outputs must have the same size.
  size_t wrong = 0, first = 0;
  for (size_t i = 0; i < expected.pixels.size(); ++i)
    if (expected.pixels[i] != actual.pixels[i] && wrong++ == 0) first = i;
  // The index is turned back into column and row: 1925 in a 960 wide output is 5,2. The hex format
  // is set after them and applies to the two colours only.
  EXPECT_EQ(wrong, 0u) << "first at " << first % static_cast<size_t>(expected.width) << ","
                       << first / static_cast<size_t>(expected.width) << ": " << std::hex << expected.pixels[first]
                       << " expected, " << actual.pixels[first];
}

#if defined(__x86_64__) || defined(__i386__)
// SDL's stretch on x86 is its SSE one; on other processors it rounds in
// its own way.
TEST(FrameScaler, DrawsWhatTheSoftwareRendererDrew) {
  // A fixed seed repeats the same pictures in every run. One generator serves all the layouts, so
  // a layout added in the middle changes the pictures of those after it.
  std::mt19937 random(1998);
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    const Picture picture = RandomPicture(c.pictureWidth, c.pictureHeight, random);
    const Palette palette = RandomPalette(random);
    Scaled scaled(c.mode, picture, c.width, c.height);
    scaled.Update(picture, palette, true);
    ExpectSame(ThroughRenderer(c.mode, picture, palette, c.width, c.height), scaled.output);
  }
}
#endif

// A few pixels changed, a block, a row, the palette: the parts drawn over
// the last picture give what drawing everything gives.
TEST(FrameScaler, UpdatesOfTheChangedPartsAreTheWholePicture) {
  std::mt19937 random(70);
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    Picture picture = RandomPicture(c.pictureWidth, c.pictureHeight, random);
    Palette palette = RandomPalette(random);
    Scaled incremental(c.mode, picture, c.width, c.height);
    incremental.Update(picture, palette, true);
    EXPECT_TRUE(incremental.Update(picture, palette, false).empty()) << "an unchanged frame draws nothing";
    for (int step = 0; step < 15; ++step) {
      const int x = static_cast<int>(random() % static_cast<unsigned>(picture.width));
      const int y = static_cast<int>(random() % static_cast<unsigned>(picture.height));
      switch (step % 5) {
        case 0:  // single pixels, the edges among them
          picture.pixels[static_cast<size_t>(y * picture.width + x)] ^= 0x5A;
          picture.pixels[static_cast<size_t>(picture.width - 1)] ^= 1;
          picture.pixels.back() ^= 1;
          break;
        case 1:  // a block, as a target drawn elsewhere
          for (int dy = 0; dy < 20 && y + dy < picture.height; ++dy)
            for (int dx = 0; dx < 32 && x + dx < picture.width; ++dx)
              picture.pixels[static_cast<size_t>((y + dy) * picture.width + x + dx)] = static_cast<uint8_t>(random());
          break;
        case 2:  // a whole row
          for (int dx = 0; dx < picture.width; ++dx)
            picture.pixels[static_cast<size_t>(y * picture.width + dx)] = static_cast<uint8_t>(random());
          break;
        case 3:  // one colour of the palette
          palette[static_cast<size_t>(random() % 256)] ^= 0x00102030;
          break;
        case 4:  // neighbouring rows of one tile changed in columns apart: rows between blend both
          if (y + 1 < picture.height && x + 6 < picture.width) {
            picture.pixels[static_cast<size_t>(y * picture.width + x)] ^= 0x33;
            picture.pixels[static_cast<size_t>((y + 1) * picture.width + x + 6)] ^= 0x44;
          } else {
            picture.pixels[0] ^= 0x11;
          }
          break;
      }
      const std::vector<sdl::Rect> parts = incremental.Update(picture, palette, false);
      EXPECT_FALSE(parts.empty());
      Scaled whole(c.mode, picture, c.width, c.height);
      whole.Update(picture, palette, true);
      SCOPED_TRACE(step);
      ExpectSame(whole.output, incremental.output);
    }
  }
}

}  // namespace
