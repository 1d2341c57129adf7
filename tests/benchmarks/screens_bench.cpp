// Whole-screen work outside the frame loop: the hiscore table sliding in
// (121 frames of text and two page copies each) and the decoding of the
// backdrop picture.
#include <benchmark/benchmark.h>

#include "game/game_state.h"
#include "graphics/frame_buffer.h"
#include "graphics/pcx.h"
#include "platform/machine/machine.h"
#include "records/hiscore_entry.h"
#include "records/hiscore_table.h"
#include "tests/benchmarks/bench_machine.h"

namespace {

constexpr uint8_t kEscScanCode = 1;

void HiscoreSlide121Frames(benchmark::State& state) {
  vurobench::PrepareMachine();
  InitHiscoreTable();
  // A score that earns no place: no signature, straight to the table.
  for (int32_t& score : Hiscores().scores) score = 1000;
  Game().score = 0;
  // Esc held: the table is left as soon as it has slid in.
  machine::KeyLatch(kEscScanCode);
  for (auto _ : state) {
    ShowHiscores();
    state.PauseTiming();
    vurobench::WaitOutsideTiming();
    state.ResumeTiming();
  }
  state.counters["frames"] = 121;
}
BENCHMARK(HiscoreSlide121Frames)->Unit(benchmark::kMicrosecond);

void DecodeBackdropPcx(benchmark::State& state) {
  vurobench::PrepareMachine();
  const std::string file = vurobench::DataFile("tausta.pcx");
  for (auto _ : state) {
    LoadPcx(file, 0, BackgroundBuffer().pixels, kScreenBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kScreenBytes);
}
BENCHMARK(DecodeBackdropPcx)->Unit(benchmark::kMicrosecond);

}  // namespace
