// One step of a target along each of the four closed curves.
#include <benchmark/benchmark.h>

#include "game/targets.h"
#include "tests/benchmarks/bench_machine.h"

namespace {

void StepPathCurve(benchmark::State& state) {
  vurobench::PrepareMachine();
  SetLiveTargets(1);
  ObjectRecord& target = Target(1);
  target = ObjectRecord{1, 1, static_cast<uint8_t>(state.range(0)), 0, 150, 100, 150, 100};
  // The angle runs round the whole curve across the iterations.
  for (auto _ : state) {
    StepPath(1);
    benchmark::DoNotOptimize(target);
  }
  SetLiveTargets(0);
}
BENCHMARK(StepPathCurve)->DenseRange(1, 4);

}  // namespace
