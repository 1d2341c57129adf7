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
    {"sharp text 960x720", ScaleMode::kSharp, 720, 400, 960, 720, {{0, 0, 960, 720}, 0, 0, true}},
    {"nearest 1920x1080", ScaleMode::kNearest, 320, 200, 1920, 1080, {{240, 0, 1440, 1080}, 0, 0, false}},
    {"smooth 1920x1080", ScaleMode::kSmooth, 320, 200, 1920, 1080, {{240, 0, 1440, 1080}, 0, 0, true}},
    // Whole multiples nearest to 4:3: 4x5 is 1280x1000 (1.28).
    {"integer 1920x1080", ScaleMode::kInteger, 320, 200, 1920, 1080, {{320, 40, 1280, 1000}, 0, 0, false}},
    // 2x2 (1.8) is nearer to 4:3 than 1x2 (0.9).
    {"integer text 1920x1080", ScaleMode::kInteger, 720, 400, 1920, 1080, {{240, 140, 1440, 800}, 0, 0, false}},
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

}  // namespace
