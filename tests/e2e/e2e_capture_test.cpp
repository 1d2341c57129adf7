// Captures: the GIF of a run, decoded with giflib, against the screen dumps
// of the same run; and the memory of a long capture.
#include <gif_lib.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine/machine.h"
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

constexpr int64_t kMs = 1000000;

// A dump's DAC as a person sees it: c * 255 / 63, rounded.
std::array<uint8_t, 768> Shown(const std::string& dump) {
  std::array<uint8_t, 768> rgb{};
  const size_t dac = dump.size() - 768;
  for (size_t i = 0; i < 768; ++i)
    rgb[i] = static_cast<uint8_t>(std::lround(static_cast<uint8_t>(dump[dac + i]) * 255.0 / 63.0));
  return rgb;
}

// Whole milliseconds from `ms` on that fall inside a vertical retrace: the
// VGA shows the frame drawn before it, and the level loop waits there.
int InRetrace(int ms) {
  while (!machine::InRetrace(int64_t{ms} * kMs)) ++ms;
  return ms;
}

TEST(Capture, FramesAreTheScreenDumpsOfTheSameMomentsAndTheDelaysFollowTheClock) {
  // The start-up and its fade, the menu, a level with the crosshair moving,
  // the table, the menu again; dumps at moments where the screen is shown.
  struct Moment {
    int ms;
    std::string name;
  };
  std::vector<Moment> moments{{2400, "menu"}, {2900, "menu_down"}};
  std::string script = "key enter\nwait 2300\nshot menu.dump\nkey down\nwait 400\nshot menu_down.dump\nkey up\n";
  int cursor = 2900 + 100;
  script += "wait " + std::to_string(3500 - cursor) + "\nkey enter\n";  // START
  cursor = 3600;
  for (int i = 0; i < 6; ++i) {
    const int at = InRetrace(4000 + 300 * i);
    script += "wait " + std::to_string(at - cursor) + "\nmove 9 4\nshot level" + std::to_string(i) + ".dump\n";
    cursor = at;
    moments.push_back({at, "level" + std::to_string(i)});
  }
  script += "press esc\nwait 100\nrelease esc\nwait 2000\npress esc\nwait 100\nrelease esc\nwait 1000\nshot end.dump\n";
  const int endMs = cursor + 100 + 2000 + 100 + 1000;
  moments.push_back({endMs, "end"});

  RunOptions options;
  options.script = script;
  options.env = {{"VURO_CAPTURE", "run.gif"}};
  const RunResult run = RunVuro(options);
  // The menu waits for a key that never comes.
  ASSERT_EQ(run.exitCode, 124) << run.err;

  std::vector<GifFrame> frames;  // a short run: every frame kept
  std::string error;
  ASSERT_TRUE(ForEachFrame(
      run.dir / "run.gif", [&](const GifFrame& f) { frames.push_back(f); }, error))
      << error;
  ASSERT_GT(frames.size(), moments.size());

  std::vector<int64_t> startCs;  // each frame's start, from the delays before it
  int64_t sum = 0;
  for (const GifFrame& frame : frames) {
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 200);
    EXPECT_GE(frame.delay, 1);
    startCs.push_back(sum);
    sum += frame.delay;
  }
  // The run ended at the last dump, in emulated time.
  EXPECT_NEAR(static_cast<double>(sum), endMs / 10.0, 1.0);

  for (const Moment& moment : moments) {
    // Frames start on whole hundredths, rounded: the frame shown half a
    // hundredth after the moment is the one the moment belongs to.
    size_t shown = 0;
    while (shown + 1 < frames.size() && startCs[shown + 1] * 10 <= moment.ms + 5) ++shown;
    const std::string dump = ReadFile(run.dir / (moment.name + ".dump"));
    ASSERT_EQ(dump.size(), 1u + 64000u + 768u) << moment.name;
    const GifFrame& frame = frames[shown];
    size_t differ = 0;
    for (size_t i = 0; i < frame.pixels.size(); ++i) differ += frame.pixels[i] != static_cast<uint8_t>(dump[1 + i]);
    EXPECT_EQ(differ, 0u) << moment.name << ": pixels that differ in frame " << shown;
    EXPECT_EQ(frame.rgb, Shown(dump)) << moment.name;
  }

  // The start-up's fade: the same text screen under a darkening DAC, frame
  // after frame, before the menu.
  int fadeSteps = 0;
  for (size_t i = 1; i < frames.size() && startCs[i] * 10 < 2000; ++i)
    if (frames[i].pixels == frames[i - 1].pixels && frames[i].rgb != frames[i - 1].rgb) ++fadeSteps;
  EXPECT_GE(fadeSteps, 8);
}

constexpr int64_t kNsPerCs = 10000000;

// Frames start on whole hundredths since the capture's start (clock 0),
// rounded.
int64_t CentisecondOf(int64_t ns) { return (ns + kNsPerCs / 2) / kNsPerCs; }

// The frame on screen at hundredth `cs`: the last one started by then.
size_t ShownAt(const std::vector<int64_t>& startCs, int64_t cs) {
  size_t shown = 0;
  while (shown + 1 < startCs.size() && startCs[shown + 1] <= cs) ++shown;
  return shown;
}

std::vector<int64_t> Starts(const std::vector<GifFrame>& frames) {
  std::vector<int64_t> starts;
  int64_t sum = 0;
  for (const GifFrame& frame : frames) {
    starts.push_back(sum);
    sum += frame.delay;
  }
  return starts;
}

bool SamePicture(const GifFrame& a, const GifFrame& b) { return a.pixels == b.pixels && a.rgb == b.rgb; }

TEST(Capture, EachFrameOfTheStartUpFadeHasTheColoursOfItsOwnRetrace) {
  // The fade darkens the DAC as a retrace starts and then waits for the
  // next one: a dump between two retrace starts holds what the VGA shows
  // from the second on. Dumps every 17 ms through the start-up and its fade.
  std::string script = "key enter\n";
  std::vector<int> moments;
  for (int ms = 117; ms < 2200; ms += 17) {
    script += "wait 17\nshot at" + std::to_string(ms) + ".dump\n";
    moments.push_back(ms);
  }
  RunOptions options;
  options.script = script;
  options.env = {{"VURO_CAPTURE", "run.gif"}};
  const RunResult run = RunVuro(options);
  ASSERT_EQ(run.exitCode, 124) << run.err;
  std::vector<GifFrame> frames;
  std::string error;
  ASSERT_TRUE(ForEachFrame(
      run.dir / "run.gif", [&](const GifFrame& f) { frames.push_back(f); }, error))
      << error;
  const std::vector<int64_t> startCs = Starts(frames);

  std::array<uint8_t, 768> first{}, black{};
  int fading = 0;
  for (size_t i = 0; i < moments.size(); ++i) {
    const std::string dump = ReadFile(run.dir / ("at" + std::to_string(moments[i]) + ".dump"));
    ASSERT_GT(dump.size(), 768u);
    if (dump[0] == 0x13) continue;  // the menu's mode: the fade is over
    const std::array<uint8_t, 768> rgb = Shown(dump);
    if (i == 0) first = rgb;
    if (rgb != first && rgb != black) ++fading;
    const int64_t retrace = machine::NextRetraceStart(int64_t{moments[i]} * kMs);
    const size_t shown = ShownAt(startCs, CentisecondOf(retrace));
    EXPECT_EQ(frames[shown].rgb, rgb) << "the dump at " << moments[i] << " ms, frame " << shown;
  }
  // The fade's 64 steps take 0.9 s: most of them were seen.
  EXPECT_GE(fading, 40);
}

TEST(Capture, NoTwoFramesInARowShowTheSameScreen) {
  // The boot screen moves the text cursor, which the capture does not
  // draw, on its own: lines ended, blanks typed.
  RunOptions options;
  options.args = {"-c64"};
  options.script = "key enter\n";
  options.env = {{"VURO_CAPTURE", "run.gif"}};
  const RunResult run = RunVuro(options);
  ASSERT_EQ(run.exitCode, 124) << run.err;
  int frames = 0, same = 0;
  GifFrame before;
  std::string error;
  ASSERT_TRUE(ForEachFrame(
      run.dir / "run.gif",
      [&](const GifFrame& f) {
        if (frames++ > 0 && SamePicture(f, before)) ++same;
        before = f;
      },
      error))
      << error;
  EXPECT_GE(frames, 20);
  EXPECT_EQ(same, 0);
}

TEST(Capture, AScreenChangedJustBeforeTheEndIsShownForAHundredthAtLeast) {
  // The program's last screen comes after the last retrace, within a
  // hundredth of the end.
  struct Case {
    const char* name;
    std::string script;
    int endMs;
    int exitCode;
  };
  const Case cases[] = {
      {"closed in a level: the text screen of the end", "key enter\nwait 2400\nkey enter\nwait 1000\nclose\n", 3600, 0},
      {"the last key moves the menu's selection", "key enter\nwait 2900\npress down\n", 3000, 124},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.script = c.script;
    options.env = {{"VURO_CAPTURE", "run.gif"}};
    const RunResult run = RunVuro(options);
    ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
    std::vector<GifFrame> frames;
    std::string error;
    ASSERT_TRUE(ForEachFrame(
        run.dir / "run.gif", [&](const GifFrame& f) { frames.push_back(f); }, error))
        << error;
    ASSERT_GE(frames.size(), 2u);
    const std::vector<int64_t> startCs = Starts(frames);
    EXPECT_FALSE(SamePicture(frames.back(), frames[frames.size() - 2]));
    EXPECT_GE(startCs.back() * 10, c.endMs - 10);  // the last screen came at the end
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_GE(frames[i].delay, 1) << "frame " << i;
    // The delays reach the end: the close is seen at the program's next
    // operation, within a frame, and the shut-down takes a little more.
    const int64_t endCs = startCs.back() + frames.back().delay;
    EXPECT_GE(endCs * 10, c.endMs);
    EXPECT_LE(endCs * 10, c.endMs + 30);
  }
}

// The menu's selection going round once, a key a little over 0.3 s (the
// program then waits for the next key over retraces of either parity);
// a level with the crosshair moving every 50 ms; Esc.
RunResult CaptureLevel(const std::string& name, const std::string& framesPerSecond) {
  std::string script = "key enter\nwait 2400\n";
  for (int i = 0; i < 4; ++i) script += "key down\nwait " + std::to_string(300 + 7 * i) + "\n";
  script += "key enter\n";
  for (int i = 0; i < 40; ++i) script += "wait 50\nmove 5 3\n";
  script += "press esc\nwait 100\nrelease esc\n";
  RunOptions options;
  options.dir = vurotest::GameDirectory(name);
  options.script = script;
  options.env = {{"VURO_CAPTURE", "run.gif"}, {"VURO_CAPTURE_FPS", framesPerSecond}};
  return RunVuro(options);
}

// Each frame's picture by its start, in hundredths.
struct Picture {
  int64_t startCs;
  size_t hash;
  int delay;
};
std::vector<Picture> Pictures(const fs::path& gif) {
  std::vector<Picture> pictures;
  int64_t sum = 0;
  std::string error;
  EXPECT_TRUE(ForEachFrame(
      gif,
      [&](const GifFrame& f) {
        std::string bytes(f.pixels.begin(), f.pixels.end());
        bytes.append(f.rgb.begin(), f.rgb.end());
        pictures.push_back({sum, std::hash<std::string>{}(bytes), f.delay});
        sum += f.delay;
      },
      error))
      << error;
  return pictures;
}

TEST(Capture, ThirtyFiveFramesASecondAreEveryOtherFrameAndFollowTheClock) {
  const RunResult all = CaptureLevel("all_frames", "70");
  const RunResult half = CaptureLevel("every_other", "35");
  ASSERT_EQ(all.exitCode, 124) << all.err;
  ASSERT_EQ(half.exitCode, 124) << half.err;
  const std::vector<Picture> everyOne = Pictures(all.dir / "run.gif");
  const std::vector<Picture> everyOther = Pictures(half.dir / "run.gif");
  ASSERT_FALSE(everyOne.empty());
  ASSERT_FALSE(everyOther.empty());
  EXPECT_NEAR(static_cast<double>(everyOther.back().startCs + everyOther.back().delay),
              static_cast<double>(everyOne.back().startCs + everyOne.back().delay), 1.0);

  std::vector<int64_t> allStarts, halfStarts;
  for (const Picture& p : everyOne) allStarts.push_back(p.startCs);
  for (const Picture& p : everyOther) halfStarts.push_back(p.startCs);
  // At every even retrace both show the same screen.
  const int64_t endCs = everyOne.back().startCs + everyOne.back().delay;
  int compared = 0;
  for (int64_t ns = machine::NextRetraceStart(0); CentisecondOf(ns) < endCs; ns = machine::NextRetraceStart(ns + 1)) {
    if (machine::VgaFrameAt(ns) % 2 != 0) continue;
    const int64_t cs = CentisecondOf(ns);
    EXPECT_EQ(everyOther[ShownAt(halfStarts, cs)].hash, everyOne[ShownAt(allStarts, cs)].hash) << "at " << cs;
    ++compared;
  }
  EXPECT_GE(compared, 150);
  // And the half capture starts frames there only. The first and the last
  // frames are the capture's start and the program's end, not retraces.
  for (size_t i = 1; i + 1 < everyOther.size(); ++i) {
    const int64_t retrace = machine::NextRetraceStart(everyOther[i].startCs * kNsPerCs - kNsPerCs / 2);
    EXPECT_EQ(machine::VgaFrameAt(retrace) % 2, 0) << "frame " << i << " at " << everyOther[i].startCs;
    // Browsers stretch frames of 1/100 s; the one before the program's
    // last screen may end early.
    if (i + 2 < everyOther.size()) {
      EXPECT_GE(everyOther[i].delay, 2) << "frame " << i;
    }
  }
  EXPECT_GE(everyOther.size(), 60u);  // the level's 2 s
}

TEST(Capture, AFrameHoldsTheBoxOfWhatChangedOnly) {
  const RunResult run = CaptureLevel("level", "70");
  ASSERT_EQ(run.exitCode, 124) << run.err;
  GifFrame before;
  int frames = 0, small = 0;
  std::string error;
  ASSERT_TRUE(ForEachFrame(
      run.dir / "run.gif",
      [&](const GifFrame& f) {
        int left = f.width, top = f.height, right = 0, bottom = 0;
        for (int y = 0; frames > 0 && y < f.height; ++y)
          for (int x = 0; x < f.width; ++x) {
            const size_t at = static_cast<size_t>(y * f.width + x);
            const size_t from = 3 * size_t{before.pixels[at]}, to = 3 * size_t{f.pixels[at]};
            if (before.pixels[at] == f.pixels[at] && std::equal(&before.rgb[from], &before.rgb[from + 3], &f.rgb[to]))
              continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + 1);
            bottom = std::max(bottom, y + 1);
          }
        if (frames == 0) left = top = 0, right = f.width, bottom = f.height;
        // Nothing drawn changed: a pixel carries the frame's new table.
        if (right == 0) right = bottom = 1, left = top = 0;
        EXPECT_EQ(f.areaLeft, left) << "frame " << frames;
        EXPECT_EQ(f.areaTop, top) << "frame " << frames;
        EXPECT_EQ(f.areaWidth, right - left) << "frame " << frames;
        EXPECT_EQ(f.areaHeight, bottom - top) << "frame " << frames;
        small += f.areaWidth * f.areaHeight < f.width * f.height;
        ++frames;
        before = f;
      },
      error))
      << error;
  EXPECT_GE(small, 100);
}

TEST(Capture, APlayedLevelAtThirtyFiveFramesCostsATenthOfFullFrames) {
  // Full frames of every retrace cost 35 MB for 30 s of such a level.
  RunOptions options;
  options.script = ReadFile(fs::path(VURO_SOURCE_DIR) / "tests/e2e/replays/level-one-clear.replay");
  options.env = {{"VURO_CAPTURE", "run.gif"}, {"VURO_CAPTURE_FPS", "35"}};
  const RunResult run = RunVuro(options);
  int64_t hundredths = 0;
  std::string error;
  ASSERT_TRUE(ForEachFrame(
      run.dir / "run.gif", [&](const GifFrame& f) { hundredths += f.delay; }, error))
      << error;
  ASSERT_GE(hundredths, 3000);
  EXPECT_LE(static_cast<double>(fs::file_size(run.dir / "run.gif")), 35e6 / 3000 * hundredths / 10);
}

// The largest resident size of any child waited for so far, in kilobytes.
long LargestChildKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// The menu's selection moving twice a second for `minutes`, captured.
RunResult CaptureMenu(int minutes, const std::string& name) {
  std::string script = "key enter\nwait 2900\n";
  for (int i = 0; i < minutes * 120; ++i) script += "key down\nwait 400\n";
  RunOptions options;
  options.dir = vurotest::GameDirectory(name);
  options.script = script;
  options.env = {{"VURO_CAPTURE", "menu.gif"}};
  return RunVuro(options);
}

TEST(Capture, TenMinutesTakeNoMoreMemoryThanOne) {
  const RunResult one = CaptureMenu(1, "one_minute");
  ASSERT_EQ(one.exitCode, 124) << one.err;
  const long oneKb = LargestChildKilobytes();
  const RunResult ten = CaptureMenu(10, "ten_minutes");
  ASSERT_EQ(ten.exitCode, 124) << ten.err;
  // A frame kept in memory would be 64000 bytes, and ten minutes bring
  // over a thousand more: 64 MB. The slack is for the sanitizer build,
  // whose quarantine holds on to small blocks freed every frame.
  EXPECT_LE(LargestChildKilobytes(), oneKb + 16 * 1024);

  int frames = 0;
  int64_t sum = 0;
  std::string error;
  ASSERT_TRUE(ForEachFrame(
      ten.dir / "menu.gif",
      [&](const GifFrame& f) {
        ++frames;
        sum += f.delay;
      },
      error))
      << error;
  EXPECT_GE(frames, 1200);  // every move of the selection
  // The run ends at its last input, the release of the last key.
  EXPECT_NEAR(static_cast<double>(sum), (3000 + 1199 * 500 + 50) / 10.0, 1.0);
}

// A capture is an extra too: a file that cannot be made is said, and the
// game goes on as without it.
TEST(Capture, ACaptureThatCannotBeWrittenIsReportedAndTheGameGoesOn) {
  RunOptions options;
  options.script = "key enter\nwait 2500\nkey up\nkey enter\n";
  options.env = {{"VURO_CAPTURE", "/nonexistent-folder/run.gif"}};
  const RunResult run = RunVuro(options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.err.find("vuro: VURO_CAPTURE: cannot write /nonexistent-folder/run.gif"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("tnx for playing vuro taplimo! 1.0 beta"), std::string::npos);
}

}  // namespace
