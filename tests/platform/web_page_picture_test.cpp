// The page's canvas gets only the rectangle that changed: what it then
// shows must be the whole picture, present after present.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/web/page_presenter.h"

namespace {

using Colours = std::array<machine::Colour, 256>;

constexpr int kWidth = 8, kHeight = 4;

Colours Greys() {
  Colours colours{};
  for (int i = 0; i < 256; ++i)
    colours[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
  return colours;
}

machine::Picture Flat(int width, int height, uint8_t index) {
  machine::Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), index);
  return picture;
}

void Set(machine::Picture& picture, int x, int y, uint8_t index) {
  picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)] = index;
}

struct ChangeCase {
  const char* what;
  void (*change)(machine::Picture&, Colours&);
  web::Region expected;
};

TEST(WebPagePicture, ChangedRectangle) {
  // From an 8x4 picture of index 1 with index 9 at (2, 1) and (3, 1).
  const ChangeCase cases[] = {
      {"nothing", [](machine::Picture&, Colours&) {}, {}},
      {"one pixel", [](machine::Picture& p, Colours&) { Set(p, 5, 2, 7); }, {5, 2, 1, 1}},
      {"two pixels far apart",
       [](machine::Picture& p, Colours&) {
         Set(p, 1, 0, 7);
         Set(p, 6, 3, 7);
       },
       {1, 0, 6, 4}},
      {"a row's ends",
       [](machine::Picture& p, Colours&) {
         Set(p, 0, 3, 2);
         Set(p, 7, 3, 2);
       },
       {0, 3, 8, 1}},
      {"the colour of an index two pixels show",
       [](machine::Picture&, Colours& c) {
         c[9] = {200, 0, 0};
       },
       {2, 1, 2, 1}},
      {"the colour of an index nothing shows",
       [](machine::Picture&, Colours& c) {
         c[30] = {200, 0, 0};
       },
       {}},
      {"another index of the same colour, in new colours",
       [](machine::Picture& p, Colours& c) {
         c[40] = c[9];
         c[30] = {1, 2, 3};
         Set(p, 2, 1, 40);
       },
       {}},
      {"a new size",
       [](machine::Picture& p, Colours&) { p = Flat(kWidth, kHeight + 1, 1); },
       {0, 0, kWidth, kHeight + 1}},
  };
  for (const ChangeCase& test : cases) {
    SCOPED_TRACE(test.what);
    machine::Picture picture = Flat(kWidth, kHeight, 1);
    Set(picture, 2, 1, 9);
    Set(picture, 3, 1, 9);
    Colours colours = Greys();
    web::PagePicture canvas;
    EXPECT_EQ(canvas.Update(picture, colours), (web::Region{0, 0, kWidth, kHeight})) << "the first picture is whole";
    test.change(picture, colours);
    EXPECT_EQ(canvas.Update(picture, colours), test.expected);
    EXPECT_EQ(std::vector<uint8_t>(canvas.Rgba(), canvas.Rgba() + picture.pixels.size() * 4),
              web::WholeRgba(picture, colours));
  }
}

TEST(WebPagePicture, ForgottenCanvasIsRedrawnWhole) {
  const machine::Picture picture = Flat(kWidth, kHeight, 3);
  web::PagePicture canvas;
  canvas.Update(picture, Greys());
  canvas.Forget();
  EXPECT_EQ(canvas.Update(picture, Greys()), (web::Region{0, 0, kWidth, kHeight}));
}

// A pixel that took another index of the same colour while the palette
// changed still shows its old colour; when its new index's colour changes
// next, that pixel changes, whatever its old index shows by then.
TEST(WebPagePicture, NewIndexOfTheSameColourThenANewColour) {
  machine::Picture picture = Flat(kWidth, kHeight, 0);
  Set(picture, 6, 3, 9);
  Colours colours = Greys();
  web::PagePicture canvas;
  canvas.Update(picture, colours);
  colours[40] = colours[9];
  colours[9] = {200, 0, 0};
  Set(picture, 6, 3, 40);
  EXPECT_TRUE(canvas.Update(picture, colours).Empty());
  colours[40] = {200, 0, 0};
  EXPECT_EQ(canvas.Update(picture, colours), (web::Region{6, 3, 1, 1}));
}

// A canvas that, like the page's, takes only the rectangle of each present
// from the picture: after every one it shows what a whole present would.
// Returns the number of partial presents.
int PresentRandomChanges(unsigned seed) {
  std::mt19937 random(seed);
  const auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  machine::Picture picture = Flat(32, 20, 0);
  // Few colours over many indices, so that new indices often show the same
  // colour, and palette changes hit pixels that did not change; index 0,
  // the background, keeps its colour.
  Colours colours{};
  for (int i = 0; i < 256; ++i) colours[i] = {static_cast<uint8_t>(60 * (i % 4)), 0, 0};
  web::PagePicture presenter;
  std::vector<uint8_t> shown;
  int partial = 0;
  for (int step = 0; step < 2000; ++step) {
    switch (below(5)) {
      case 0:  // a palette change, as a fade makes
        for (int k = below(4); k >= 0; --k) colours[1 + below(15)] = {static_cast<uint8_t>(60 * below(4)), 0, 0};
        break;
      case 1:  // another mode, now and then: the few pixels drawn since are far apart
        if (below(4) == 0) picture = Flat(picture.width == 32 ? 24 : 32, picture.height == 20 ? 16 : 20, 0);
        break;
      default:  // a pixel or two, as a sprite moves
        for (int k = below(2); k >= 0; --k)
          Set(picture, below(picture.width), below(picture.height), static_cast<uint8_t>(below(16)));
    }
    const web::Region region = presenter.Update(picture, colours);
    EXPECT_EQ(presenter.Width(), picture.width);
    const size_t bytes = picture.pixels.size() * 4;
    if (shown.size() != bytes) {
      EXPECT_EQ(region, (web::Region{0, 0, picture.width, picture.height})) << "a new size is drawn whole";
      shown.assign(bytes, 0);
    }
    EXPECT_TRUE(region.x >= 0 && region.y >= 0 && region.x + region.width <= picture.width &&
                region.y + region.height <= picture.height);
    for (int y = region.y; y < region.y + region.height; ++y)
      for (int x = region.x; x < region.x + region.width; ++x) {
        const size_t at = 4 * (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x));
        std::copy(presenter.Rgba() + at, presenter.Rgba() + at + 4, shown.begin() + static_cast<std::ptrdiff_t>(at));
      }
    if (!region.Empty() && region.width * region.height < picture.width * picture.height) ++partial;
    if (shown != web::WholeRgba(picture, colours)) {
      ADD_FAILURE() << "the canvas differs from the whole picture after step " << step;
      break;
    }
  }
  return partial;
}

TEST(WebPagePicture, PartialPresentsShowTheWholePicture) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    EXPECT_GT(PresentRandomChanges(seed), 1000) << "most presents should be partial";
  }
}

}  // namespace
