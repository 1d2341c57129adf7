// The window's drawing of a played level on the CPU, without a display:
// each frame of a headless capture drawn over the one before, as the
// window presents it, into a surface of the window's size. Prints the CPU
// time a frame (the least of the passes) and the share of the picture
// handed to the display. Built by scaler_level.sh against a source tree,
// so that two trees' scalers are timed by the same program.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sdl/frame_scaler.h"
#include "platform/sdl/scaling.h"
#include "tests/support/gif_frames.h"

namespace {

struct Shown {
  machine::Picture picture;
  sdl::Palette palette;
};

double CpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s CAPTURE.gif WIDTH HEIGHT [PASSES]\n", argv[0]);
    return 64;
  }
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  const int passes = argc > 4 ? std::atoi(argv[4]) : 5;
  std::vector<Shown> frames;
  std::string error;
  if (!vurotest::ForEachFrame(
          argv[1],
          [&](const vurotest::GifFrame& f) {
            Shown shown;
            shown.picture.width = f.width;
            shown.picture.height = f.height;
            shown.picture.pixels = f.pixels;
            for (size_t i = 0; i < shown.palette.size(); ++i)
              shown.palette[i] = 0xFF000000u | uint32_t{f.rgb[3 * i]} << 16 | uint32_t{f.rgb[3 * i + 1]} << 8 |
                                 f.rgb[3 * i + 2];
            frames.push_back(std::move(shown));
          },
          error) ||
      frames.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const machine::Picture& first = frames.front().picture;
  const sdl::Layout layout = sdl::ComputeLayout(sdl::ScaleMode::kSharp, first.width, first.height, width, height);
  const int fx = layout.prescaleWidth / first.width, fy = layout.prescaleHeight / first.height;
  std::vector<uint32_t> surface(static_cast<size_t>(width) * static_cast<size_t>(height));
  uint8_t* origin = reinterpret_cast<uint8_t*>(surface.data() + static_cast<size_t>(layout.target.y) * width +
                                               static_cast<size_t>(layout.target.x));
  double best = 0, handed = 0;
  for (int pass = 0; pass < passes; ++pass) {
    sdl::FrameScaler scaler;
    scaler.SetLayout(first.width, first.height, fx, fy, layout.target.w, layout.target.h, layout.linear);
    double area = 0;
    const double start = CpuNs();
    for (size_t i = 0; i < frames.size(); ++i) {
      const Shown* before = i > 0 ? &frames[i - 1] : nullptr;
      for (const sdl::Rect& part : scaler.UpdateFrom(before != nullptr ? &before->picture : nullptr,
                                                     before != nullptr ? &before->palette : nullptr, frames[i].picture,
                                                     frames[i].palette, false, origin, width * 4))
        area += static_cast<double>(part.w) * part.h;
    }
    const double spent = CpuNs() - start;
    if (pass == 0 || spent < best) best = spent;
    handed = area;
  }
  const double picture = static_cast<double>(layout.target.w) * layout.target.h;
  std::printf(
      "%zu frames at %dx%d: %.1f us of CPU a frame (least of %d passes), %.1f %% of the picture handed on a frame\n",
      frames.size(), width, height, best / 1e3 / static_cast<double>(frames.size()), passes,
      100 * handed / picture / static_cast<double>(frames.size()));
  return 0;
}
