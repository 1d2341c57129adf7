// The transparent blit of one animation frame, whole and cut at the play
// field's edges, for both frame sizes the data files use.
#include <benchmark/benchmark.h>

#include "animation/animation.h"
#include "graphics/frame_buffer.h"
#include "tests/benchmarks/bench_machine.h"

namespace {

constexpr int kQuestionMark = 5;  // 64x40
constexpr int kTorus = 1;         // 32x20

void DrawFrame(benchmark::State& state, int animation, int16_t x, int16_t y) {
  vurobench::PrepareMachine();
  AnimationRecord& record = Animation(animation);
  for (auto _ : state) {
    SetAnimationFrame(record, 2);
    SetAnimationPosition(record, x, y);
    DrawAnimation(record, WorkBuffer());
    benchmark::ClobberMemory();
  }
  state.counters["width"] = record.width;
}
// Whole; cut at the left and the top (47 columns by 30 rows); cut at the
// right (12 columns, fewer than a vector block).
BENCHMARK_CAPTURE(DrawFrame, 64x40, kQuestionMark, 100, 100);
BENCHMARK_CAPTURE(DrawFrame, 64x40_clipped, kQuestionMark, -10, 30);
BENCHMARK_CAPTURE(DrawFrame, 32x20, kTorus, 100, 100);
BENCHMARK_CAPTURE(DrawFrame, 32x20_clipped, kTorus, 300, 30);

}  // namespace
