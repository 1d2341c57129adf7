// A recorded level as the window presents it: each frame drawn only where
// it changed is the frame drawn whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sdl/frame_scaler.h"
#include "platform/sdl/scaling.h"
#include "tests/support/gif_frames.h"
#include "tests/support/run_vuro.h"

namespace {

struct Window {
  const char* name;
  sdl::ScaleMode mode;
  int width, height;
};

TEST(FrameScalerLevel, EveryFrameOfAPlayedLevelIsTheWholeFrame) {
  // The frames the emulated VGA showed: the headless capture of the replay.
  vurotest::RunOptions options;
  options.script = vurotest::ReadFile(std::filesystem::path(VURO_SOURCE_DIR) /
                                      "tests/e2e/replays/level-one-clear.replay");
  options.env = {{"VURO_CAPTURE", "run.gif"}};
  const vurotest::RunResult run = vurotest::RunVuro(options);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // The default window, and fullscreen on 1080 lines, where the columns blend too.
  const Window windows[] = {{"sharp 960x720", sdl::ScaleMode::kSharp, 960, 720},
                            {"sharp 1920x1080", sdl::ScaleMode::kSharp, 1920, 1080}};
  for (const Window& window : windows) {
    SCOPED_TRACE(window.name);
    sdl::FrameScaler incremental, whole;
    std::vector<uint32_t> shown, expected;
    int frames = 0, partial = 0, unchanged = 0, wrongFrames = 0;
    std::string error;
    ASSERT_TRUE(vurotest::ForEachFrame(
        run.dir / "run.gif",
        [&](const vurotest::GifFrame& f) {
          machine::Picture picture;
          picture.width = f.width;
          picture.height = f.height;
          picture.pixels = f.pixels;
          sdl::Palette palette;
          for (size_t i = 0; i < palette.size(); ++i)
            palette[i] = 0xFF000000u | uint32_t{f.rgb[3 * i]} << 16 | uint32_t{f.rgb[3 * i + 1]} << 8 |
                         f.rgb[3 * i + 2];
          const sdl::Layout layout = sdl::ComputeLayout(window.mode, f.width, f.height, window.width, window.height);
          const int fx = layout.prescaleWidth / f.width, fy = layout.prescaleHeight / f.height;
          const int w = layout.target.w, h = layout.target.h;
          if (frames == 0) {
            incremental.SetLayout(f.width, f.height, fx, fy, w, h, layout.linear);
            whole.SetLayout(f.width, f.height, fx, fy, w, h, layout.linear);
            shown.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
            expected = shown;
          }
          const std::vector<sdl::Rect> parts = incremental.Update(picture, palette, false,
                                                                  reinterpret_cast<uint8_t*>(shown.data()), w * 4);
          whole.Update(picture, palette, true, reinterpret_cast<uint8_t*>(expected.data()), w * 4);
          partial += !parts.empty() && parts.front().w * parts.front().h < w * h;
          unchanged += parts.empty();
          if (shown != expected && wrongFrames++ == 0) ADD_FAILURE() << "frame " << frames << " differs";
          ++frames;
        },
        error))
        << error;
    EXPECT_EQ(wrongFrames, 0);
    // The level was there, and most of its frames took the changed parts only.
    EXPECT_GE(frames, 2000);
    EXPECT_GE(partial, frames / 2) << unchanged << " unchanged";
  }
}

}  // namespace
