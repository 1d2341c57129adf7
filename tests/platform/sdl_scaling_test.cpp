// Where the emulated screen lands in windows of various sizes.
#include <gtest/gtest.h>

#include "platform/sdl/scaling.h"

namespace {

using sdl::Layout;
using sdl::Rect;
using sdl::ScaleMode;

struct LayoutCase {
  const char* name;
  ScaleMode mode;
  int width, height;              // the emulated picture
  int outputWidth, outputHeight;  // the window in pixels
  Layout expected;
};

const LayoutCase kCases[] = {
    // 4:3 window, graphics mode: triple in both directions, then stretched
    // 600 -> 720 lines.
    {"sharp 960x720", ScaleMode::kSharp, 320, 200, 960, 720, {{0, 0, 960, 720}, 960, 600, true}},
    // Wide window: pillarboxed 1440x1080, prescaled 4x5.
    {"sharp 1920x1080", ScaleMode::kSharp, 320, 200, 1920, 1080, {{240, 0, 1440, 1080}, 1280, 1000, true}},
    // Tall window: letterboxed.
    {"sharp 800x1000", ScaleMode::kSharp, 320, 200, 800, 1000, {{0, 200, 800, 600}, 640, 600, true}},
    // The text modes' 720x400 picture.
    {"sharp text 1920x1080", ScaleMode::kSharp, 720, 400, 1920, 1080, {{240, 0, 1440, 1080}, 1440, 800, true}},
    // Room for the picture once at most: only the fitting step.
    {"sharp 300x200", ScaleMode::kSharp, 320, 200, 300, 200, {{17, 0, 266, 200}, 0, 0, true}},
    // Text in the default window: no whole factor of 720x400 fits 960x720;
    // doubling and one linear step down keeps the glyphs crisp where once
    // and a stretch of 1.33 x 1.8 blurred them.
    {"sharp text 960x720", ScaleMode::kSharp, 720, 400, 960, 720, {{0, 0, 960, 720}, 1440, 800, true}},
    // Per direction: doubled where it must be enlarged, kept where not.
    {"sharp text 1600x1000", ScaleMode::kSharp, 720, 400, 1600, 1000, {{133, 0, 1333, 1000}, 1440, 800, true}},
    {"sharp text 700x525", ScaleMode::kSharp, 720, 400, 700, 525, {{0, 0, 700, 525}, 720, 800, true}},
    {"sharp 400x300", ScaleMode::kSharp, 320, 200, 400, 300, {{0, 0, 400, 300}, 640, 400, true}},
    {"nearest 1920x1080", ScaleMode::kNearest, 320, 200, 1920, 1080, {{240, 0, 1440, 1080}, 0, 0, false}},
    {"smooth 1920x1080", ScaleMode::kSmooth, 320, 200, 1920, 1080, {{240, 0, 1440, 1080}, 0, 0, true}},
    // Whole multiples nearest to 4:3: 4x5 is 1280x1000 (1.28).
    {"integer 1920x1080", ScaleMode::kInteger, 320, 200, 1920, 1080, {{320, 40, 1280, 1000}, 0, 0, false}},
    // 2x2 (1.8) is nearer to 4:3 than 1x2 (0.9).
    {"integer text 1920x1080", ScaleMode::kInteger, 720, 400, 1920, 1080, {{240, 140, 1440, 800}, 0, 0, false}},
    // Narrow and square windows: the largest factors whose shape stays
    // nearest 4:3, never a squashed picture.
    {"integer 1000x1000", ScaleMode::kInteger, 320, 200, 1000, 1000, {{20, 100, 960, 800}, 0, 0, false}},
    {"integer 700x1000", ScaleMode::kInteger, 320, 200, 700, 1000, {{30, 300, 640, 400}, 0, 0, false}},
    {"integer 960x720", ScaleMode::kInteger, 320, 200, 960, 720, {{0, 60, 960, 600}, 0, 0, false}},
    {"integer 640x1080", ScaleMode::kInteger, 320, 200, 640, 1080, {{0, 340, 640, 400}, 0, 0, false}},
    {"integer text 1000x1000", ScaleMode::kInteger, 720, 400, 1000, 1000, {{140, 300, 720, 400}, 0, 0, false}},
    // The text screens' pixels are taller than wide (720 x 400 shown at
    // 4:3): whole multiples reach its shape at 3x4 only. The default
    // window holds one multiple (1.8); 2x3 is 1.2; 3x4 is 4:3 to 1 %.
    {"integer text 960x720", ScaleMode::kInteger, 720, 400, 960, 720, {{120, 160, 720, 400}, 0, 0, false}},
    {"integer text 2560x1440", ScaleMode::kInteger, 720, 400, 2560, 1440, {{560, 120, 1440, 1200}, 0, 0, false}},
    {"integer text 2200x1700", ScaleMode::kInteger, 720, 400, 2200, 1700, {{20, 50, 2160, 1600}, 0, 0, false}},
    // No whole multiple fits: fitted instead.
    {"integer 300x180", ScaleMode::kInteger, 320, 200, 300, 180, {{30, 0, 240, 180}, 0, 0, false}},
};

TEST(SdlScaling, LayoutsForWindowSizes) {
  for (const LayoutCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Layout layout = sdl::ComputeLayout(c.mode, c.width, c.height, c.outputWidth, c.outputHeight);
    EXPECT_EQ(layout.target, c.expected.target)
        << layout.target.x << "," << layout.target.y << " " << layout.target.w << "x" << layout.target.h;
    EXPECT_EQ(layout.prescaleWidth, c.expected.prescaleWidth);
    EXPECT_EQ(layout.prescaleHeight, c.expected.prescaleHeight);
    EXPECT_EQ(layout.linear, c.expected.linear);
  }
}

TEST(SdlScaling, AMinimisedWindowGetsNothingToDraw) {
  EXPECT_EQ(sdl::ComputeLayout(ScaleMode::kSharp, 320, 200, 0, 0).target, Rect{});
}

// Pointer aiming: the host pointer over the picture as the driver's
// position, 640 units across and 200 down whatever the window's size.
TEST(SdlScaling, PointerOverThePictureInDriverUnits) {
  struct Case {
    const char* name;
    int64_t px, py;
    sdl::Rect target;
    sdl::PointerUnits expected;
  };
  const Case cases[] = {
      {"top left", 0, 0, {0, 0, 960, 720}, {0, 0, true}},
      {"bottom right", 959, 719, {0, 0, 960, 720}, {638, 199, true}},
      {"middle", 480, 360, {0, 0, 960, 720}, {320, 100, true}},
      // Pillarboxed 1440x1080 in 1920x1080: the bars are beside the picture.
      {"left bar", 100, 540, {240, 0, 1440, 1080}, {0, 100, false}},
      {"right bar", 1800, 10, {240, 0, 1440, 1080}, {638, 1, false}},
      {"column 1", 244, 0, {240, 0, 1440, 1080}, {0, 0, true}},
      {"column 2", 245, 0, {240, 0, 1440, 1080}, {2, 0, true}},
      {"below", 480, 900, {0, 60, 960, 600}, {320, 199, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sdl::PointerUnits units = sdl::PointerOnPicture(c.px, c.py, c.target, 320, 200);
    EXPECT_EQ(units.x, c.expected.x);
    EXPECT_EQ(units.y, c.expected.y);
    EXPECT_EQ(units.over, c.expected.over);
  }
}

}  // namespace
