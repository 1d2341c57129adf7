// One pass of the frame loop (without its retrace wait) with 31 live
// targets, and one whole-page copy, on the headless machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "animation/animation.h"
#include "game/game_state.h"
#include "game/level.h"
#include "game/targets.h"
#include "graphics/frame_buffer.h"
#include "graphics/pcx.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

constexpr const char* kAnimationFiles[kAnimationCount] = {
    "torus1.mif", "torus2.mif", "ao!.mif",   "lamp.mif",
    "question.mif", "face.mif", "orbit.mif", "duck.mif"};

// The state the start-up leaves: mode 13h, the pages, the backdrop and the
// eight animations from the built data files.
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
  const std::string data = VURO_DATA_DIR;
  LoadPcx(data + "/tausta.pcx", 0, BackgroundBuffer().pixels, kScreenBytes);
  CopyBuffer(BackgroundBuffer(), WorkBuffer());
  for (int n = 1; n <= kAnimationCount; ++n)
    if (!LoadAnimation(data + "/" + kAnimationFiles[n - 1], Animation(n))) {
      std::fprintf(stderr, "cannot load %s from %s\n", kAnimationFiles[n - 1], data.c_str());
      std::exit(1);
    }
}

void FramePassWith31Targets(benchmark::State& state) {
  PrepareMachine();
  Game() = GameState{.score = 0, .timeLeft = 0, .gun = 1, .shotTick = 0, .level = 2, .lastTargetCount = 0};
  StartLevel();  // level 2: 31 targets
  if (LiveTargets() != 31) state.SkipWithError("level 2 did not create 31 targets");
  int64_t passes = 0;
  for (auto _ : state) {
    Game().timeLeft = 60;  // the countdown never ends the loop here
    benchmark::DoNotOptimize(RunFramePass(false));
    // Headless mode ends a program that polls for a minute without ever
    // waiting for the display; an untimed wait now and then keeps it going.
    if (++passes % 1024 == 0) {
      state.PauseTiming();
      WaitRetrace();
      state.ResumeTiming();
    }
  }
  state.counters["targets"] = LiveTargets();
}
BENCHMARK(FramePassWith31Targets);

void CopyOnePage(benchmark::State& state) {
  PrepareMachine();
  for (auto _ : state) {
    CopyBuffer(BackgroundBuffer(), WorkBuffer());
    benchmark::DoNotOptimize(WorkBuffer().pixels[0]);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kScreenBytes);
}
BENCHMARK(CopyOnePage);

}  // namespace

BENCHMARK_MAIN();
