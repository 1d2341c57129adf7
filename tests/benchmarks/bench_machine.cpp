#include "tests/benchmarks/bench_machine.h"

#include <cstdio>
#include <cstdlib>

#include "animation/animation.h"
#include "graphics/frame_buffer.h"
#include "graphics/pcx.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace vurobench {

namespace {

constexpr const char* kAnimationFiles[kAnimationCount] = {
    "torus1.mif", "torus2.mif", "ao!.mif",   "lamp.mif",
    "question.mif", "face.mif", "orbit.mif", "duck.mif"};

}  // namespace

std::string DataFile(const char* name) { return std::string(VURO_DATA_DIR) + "/" + name; }

void PrepareMachine() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  machine::Settings settings;
  settings.video = machine::Video::kHeadless;
  settings.clockStart = 0;
  std::string error;
  if (!headless::Start(settings, {}, error)) {
    std::fprintf(stderr, "headless machine: %s\n", error.c_str());
    std::exit(1);
  }
  SetVideoMode(kGraphicsMode);
  AllocatePictureBuffers();
  LoadPcx(DataFile("tausta.pcx"), 0, BackgroundBuffer().pixels, kScreenBytes);
  CopyBuffer(BackgroundBuffer(), WorkBuffer());
  for (int n = 1; n <= kAnimationCount; ++n)
    if (!LoadAnimation(DataFile(kAnimationFiles[n - 1]), Animation(n))) {
      std::fprintf(stderr, "cannot load %s from %s\n", kAnimationFiles[n - 1], VURO_DATA_DIR);
      std::exit(1);
    }
}

void WaitOutsideTiming() { WaitRetrace(); }

}  // namespace vurobench
