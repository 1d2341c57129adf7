/*
 * Brings up one headless machine for the whole benchmark process: video mode first, then the
 * picture buffers, the backdrop and the animations that are loaded into them and the shared
 * records. Later calls return at once, so a benchmark can call PrepareMachine each time it is
 * entered.
 */
#include "tests/benchmarks/bench_machine.h"

#include <cstdio>
#include <cstdlib>

#include "animation/animation.h"
#include "graphics/frame_buffer.h"
#include "graphics/pcx.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "shell/startup.h"

namespace vurobench {

std::string DataFile(std::string_view name) { return std::string(VURO_DATA_DIR) + "/" + std::string(name); }

void PrepareMachine() {
  static bool prepared = false;
  if (prepared) return;
  // Set before the work is done, which is enough because the failures checked below exit the
  // process.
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
  // The work page starts as a copy of the backdrop, so that must be loaded first.
  CopyBuffer(BackgroundBuffer(), WorkBuffer());
  for (int n = 1; n <= kAnimationCount; ++n)
    if (!LoadAnimation(DataFile(AnimationFileName(n)), Animation(n))) {
      std::fprintf(stderr, "cannot load animation %d from %s\n", n, VURO_DATA_DIR);
      std::exit(1);
    }
}

void WaitOutsideTiming() { WaitRetrace(); }

}  // namespace vurobench
