// One pass of the frame loop (without its retrace wait) with 31 live
// targets, and the whole-page copy every figure is measured against.
#include <benchmark/benchmark.h>

#include "game/game_state.h"
#include "game/level.h"
#include "game/targets.h"
#include "graphics/frame_buffer.h"
#include "platform/platform.h"
#include "tests/benchmarks/bench_machine.h"

namespace {

void FramePassWith31Targets(benchmark::State& state) {
  vurobench::PrepareMachine();
  Game() = GameState{.score = 0, .timeLeft = 0, .gun = 1, .shotTick = 0, .level = 2, .lastTargetCount = 0};
  StartLevel();  // level 2: 31 targets
  if (LiveTargets() != 31) state.SkipWithError("level 2 did not create 31 targets");
  int64_t passes = 0;
  for (auto _ : state) {
    Game().timeLeft = 60;  // the countdown never ends the loop here
    benchmark::DoNotOptimize(RunFramePass(false));
    if (++passes % 1024 == 0) {
      state.PauseTiming();
      vurobench::WaitOutsideTiming();
      state.ResumeTiming();
    }
  }
  state.counters["targets"] = LiveTargets();
}
BENCHMARK(FramePassWith31Targets);

void CopyOnePage(benchmark::State& state) {
  vurobench::PrepareMachine();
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
