/*
 * Checks the fade to black against the simulated display's clock, both in the colours it leaves
 * and in the time it takes. PassStarts predicts when each of the 64 passes begins, and those times
 * place screen shots between two passes of a running fade. The palette is then read from the end
 * of each dump, while the final state is read from the DAC itself.
 */
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/palette_effects.h"
#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "tests/graphics/picture_files.h"
#include "tests/support/machine_fixture.h"

namespace {

// About 14.27 ms; the conversion to an integer drops a fraction of a nanosecond.
constexpr int64_t kRefreshNs = 1'000'000'000 / 70.086;  // one display refresh

using Entry = std::array<uint8_t, 3>;

// The start of the retrace of each fade pass: every pass first waits for
// the retrace bit to clear, then for it to be set.
std::vector<int64_t> PassStarts(int64_t from, int passes) {
  std::vector<int64_t> starts;
  int64_t t = from;
  for (int pass = 0; pass < passes; ++pass) {
    // Every start found lies inside a retrace, so the next pass has to leave that one before it
    // can look for another.
    if (machine::InRetrace(t)) t = machine::NextRetraceEnd(t);
    t = machine::NextRetraceStart(t);
    starts.push_back(t);
  }
  return starts;
}

// A whole millisecond strictly between two moments, for a script command.
int64_t MillisecondBetween(int64_t after, int64_t before) {
  // Adding 1 keeps the result strictly later even when the moment is a whole millisecond:
  // 2'000'000 gives 3, and 33'400'000 gives 34.
  const int64_t ms = after / 1'000'000 + 1;
  EXPECT_LT(ms * 1'000'000, before);
  return ms;
}

std::vector<uint8_t> DacOfShot(const std::string& name) {
  std::ifstream in(name + ".dump", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // A missing or short dump gives an empty result, which callers must rule out by checking the
  // size before they index it.
  if (bytes.size() < 768) return {};
  return {bytes.end() - 768, bytes.end()};
}

Entry EntryOf(const std::vector<uint8_t>& dac, int index) {
  return {dac[3 * index], dac[3 * index + 1], dac[3 * index + 2]};
}

Entry DacEntry(int index) {
  Entry e;
  GetDacColour(static_cast<uint8_t>(index), e[0], e[1], e[2]);
  return e;
}

TEST(FadeToBlack, LowersEachComponentOncePerRetrace) {
  picturefiles::ScratchFolder folder;
  vurotest::StartMachine();
  // A script has to be handed over at the start, so a first machine is started just to learn the
  // retrace times. The second one must begin at the same point of the display cycle for them to
  // hold.
  const std::vector<int64_t> starts = PassStarts(machine::Now(), 64);
  const int64_t after32 = MillisecondBetween(starts[31], starts[32]);
  const int64_t after63 = MillisecondBetween(starts[62], starts[63]);
  // The first wait is a time on the clock, the second only the distance from the first shot.
  const std::string script = "wait " + std::to_string(after32) + "\nshot after32\nwait " +
                             std::to_string(after63 - after32) + "\nshot after63\n";
  vurotest::StartMachine(script);
  const int64_t begin = machine::Now();
  SetDacColour(0, 10, 20, 30);
  SetDacColour(5, 63, 0, 32);
  SetDacColour(255, 63, 63, 63);
  SetDacColour(128, 1, 2, 0);

  FadeToBlack();

  const std::vector<uint8_t> at32 = DacOfShot("after32");
  const std::vector<uint8_t> at63 = DacOfShot("after63");
  ASSERT_EQ(at32.size(), 768u);
  ASSERT_EQ(at63.size(), 768u);
  // After 32 passes 63 has dropped to 31 and 32 to 0, while a component that was already 0 stays
  // there instead of wrapping.
  EXPECT_EQ(EntryOf(at32, 5), (Entry{31, 0, 0}));
  EXPECT_EQ(EntryOf(at32, 255), (Entry{31, 31, 31}));
  EXPECT_EQ(EntryOf(at32, 128), (Entry{0, 0, 0}));
  EXPECT_EQ(EntryOf(at63, 5), (Entry{0, 0, 0}));
  EXPECT_EQ(EntryOf(at63, 255), (Entry{0, 0, 0}));
  // Entry 0 is left out of the fade and keeps its colour throughout.
  EXPECT_EQ(EntryOf(at63, 0), (Entry{10, 20, 30}));

  EXPECT_EQ(DacEntry(0), (Entry{10, 20, 30}));
  for (int index = 1; index <= 255; ++index) EXPECT_EQ(DacEntry(index), (Entry{0, 0, 0})) << "entry " << index;
  // The 64th pass has nothing left to lower, as 63 is the highest component, yet its retrace is
  // still waited for; the fade ends the moment it begins.
  EXPECT_EQ(machine::Now(), PassStarts(begin, 64).back());
}

// However dark the colours already are, the fade lasts 64 refreshes.
TEST(FadeToBlack, AlwaysTakesSixtyFourRetraces) {
  for (bool black : {false, true}) {
    vurotest::StartMachine();
    if (black)
      for (int index = 0; index <= 255; ++index) SetDacColour(static_cast<uint8_t>(index), 0, 0, 0);
    const int64_t begin = machine::Now();
    FadeToBlack();
    const int64_t spent = machine::Now() - begin;
    // The first pass waits for at most one refresh and the other 63 take a whole one each. The
    // extra 1000 ns more than cover the fractions dropped from kRefreshNs, about 52 ns over 64
    // refreshes.
    EXPECT_GT(spent, 63 * kRefreshNs) << (black ? "black" : "default colours");
    EXPECT_LE(spent, 64 * kRefreshNs + 1000) << (black ? "black" : "default colours");
    EXPECT_TRUE(machine::InRetrace(machine::Now()));
    EXPECT_FALSE(machine::InRetrace(machine::Now() - 1));
  }
}

}  // namespace
