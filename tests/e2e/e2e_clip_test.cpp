// Clips: VURO_CAPTURE_FROM / VURO_CAPTURE_TO against the screen dumps of
// the same run at the span's ends.
#include <gif_lib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gif_frames.h"
#include "tests/support/run_vuro.h"

namespace {

namespace fs = std::filesystem;
using vurotest::ForEachFrame;
using vurotest::GifFrame;
using vurotest::ReadFile;
using vurotest::RunOptions;
using vurotest::RunResult;
using vurotest::RunVuro;

// The menu, START at 3.5 s, a level with the crosshair moving every 50 ms
// (the screen changes at every retrace), dumps at the moments the clips
// start and end, Esc out to the table and the menu, whose wait for a key
// ends the run at the last input, 8.7 s.
constexpr int kEndMs = 8700;
std::string Script(const std::vector<int>& dumpsAtMs) {
  std::string script = "key enter\nwait 3300\nkey enter\n";
  int cursor = 3500;
  for (int ms = 3550; ms <= 6500; ms += 50) {
    for (int at : dumpsAtMs)
      if (at > cursor && at < ms) {
        script += "wait " + std::to_string(at - cursor) + "\nshot at" + std::to_string(at) + ".dump\n";
        cursor = at;
      }
    script += "wait " + std::to_string(ms - cursor) + "\nmove 7 3\n";
    cursor = ms;
  }
  script += "press esc\nwait 100\nrelease esc\nwait 2000\npress esc\nwait 100\nrelease esc\n";
  return script;
}

int DifferingPixels(const GifFrame& frame, const std::string& dump) {
  int differ = 0;
  for (size_t i = 0; i < frame.pixels.size(); ++i) differ += frame.pixels[i] != static_cast<uint8_t>(dump[1 + i]);
  return differ;
}

std::array<uint8_t, 768> Shown(const std::string& dump) {
  std::array<uint8_t, 768> rgb{};
  for (size_t i = 0; i < 768; ++i)
    rgb[i] = static_cast<uint8_t>(std::lround(static_cast<uint8_t>(dump[dump.size() - 768 + i]) * 255.0 / 63.0));
  return rgb;
}

TEST(Clip, StartsWithTheWholeScreenAtFromAndLastsToTo) {
  struct Case {
    const char* from;  // "": unset
    const char* to;
    int firstMs;  // the dump the first frame must be; 0: the start
    int lastMs;   // the dump the last frame must be; 0: the program's end
  };
  for (const Case& c : {Case{"4.125", "5.71", 4125, 5710}, Case{"4.33", "", 4330, 0}, Case{"", "5.06", 0, 5060}}) {
    SCOPED_TRACE(std::string("from '") + c.from + "' to '" + c.to + "'");
    RunOptions options;
    options.script = Script({c.firstMs, c.lastMs});
    options.env = {{"VURO_CAPTURE", "clip.gif"}, {"VURO_CAPTURE_FROM", c.from}, {"VURO_CAPTURE_TO", c.to}};
    const RunResult run = RunVuro(options);
    ASSERT_EQ(run.exitCode, 124) << run.err;
    std::vector<GifFrame> frames;
    std::string error;
    ASSERT_TRUE(ForEachFrame(
        run.dir / "clip.gif", [&](const GifFrame& f) { frames.push_back(f); }, error))
        << error;
    ASSERT_GE(frames.size(), 2u);
    const GifFrame& first = frames.front();
    EXPECT_EQ(first.areaLeft, 0);
    EXPECT_EQ(first.areaTop, 0);
    EXPECT_EQ(first.areaWidth, 320);
    EXPECT_EQ(first.areaHeight, 200);
    if (c.firstMs > 0) {
      const std::string dump = ReadFile(run.dir / ("at" + std::to_string(c.firstMs) + ".dump"));
      ASSERT_EQ(dump.size(), 1u + 64000u + 768u);
      EXPECT_EQ(DifferingPixels(first, dump), 0);
      EXPECT_EQ(first.rgb, Shown(dump));
    }
    if (c.lastMs > 0) {
      const std::string dump = ReadFile(run.dir / ("at" + std::to_string(c.lastMs) + ".dump"));
      ASSERT_EQ(dump.size(), 1u + 64000u + 768u);
      EXPECT_EQ(DifferingPixels(frames.back(), dump), 0);
    }
    int64_t sum = 0;
    for (const GifFrame& frame : frames) sum += frame.delay;
    // The delays add up to the span, rounded to the hundredth; the last
    // frame is shown a hundredth at least, which may add one.
    const int spanMs = (c.lastMs > 0 ? c.lastMs : kEndMs) - c.firstMs;
    EXPECT_GE(sum, (spanMs + 5) / 10);
    EXPECT_LE(sum, (spanMs + 5) / 10 + 1);
    // A level at 70 Hz: most retraces of the span are frames.
    EXPECT_GE(static_cast<double>(frames.size()), spanMs / 1000.0 * 20);
  }
}

TEST(Clip, OneStartingAfterTheProgramEndedLeavesNoFile) {
  RunOptions options;
  options.script = Script({});
  options.env = {{"VURO_CAPTURE", "clip.gif"}, {"VURO_CAPTURE_FROM", "30"}};
  const RunResult run = RunVuro(options);
  EXPECT_EQ(run.exitCode, 124) << run.err;
  EXPECT_NE(run.err.find("VURO_CAPTURE_FROM"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(run.dir / "clip.gif"));
}

TEST(Clip, BadSpansStopTheProgramBeforeItStarts) {
  struct Case {
    const char* from;
    const char* to;
    const char* named;  // the setting the message names
  };
  for (const Case& c : {Case{"5", "4.999", "VURO_CAPTURE_TO"}, Case{"-1", "", "VURO_CAPTURE_FROM"},
                        Case{"", "ten", "VURO_CAPTURE_TO"}, Case{"1e3", "", "VURO_CAPTURE_FROM"}}) {
    SCOPED_TRACE(std::string(c.from) + " " + c.to);
    RunOptions options;
    options.script = Script({});
    options.env = {{"VURO_CAPTURE", "clip.gif"}, {"VURO_CAPTURE_FROM", c.from}, {"VURO_CAPTURE_TO", c.to}};
    const RunResult run = RunVuro(options);
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_FALSE(fs::exists(run.dir / "clip.gif"));
  }
  // A span with no capture to limit is a mistake too.
  RunOptions options;
  options.script = Script({});
  options.env = {{"VURO_CAPTURE_FROM", "2"}};
  const RunResult run = RunVuro(options);
  EXPECT_EQ(run.exitCode, 64);
  EXPECT_NE(run.err.find("VURO_CAPTURE"), std::string::npos) << run.err;
}

}  // namespace
