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
#include "tests/support/run_vuro.h"

namespace {

namespace fs = std::filesystem;
using vurotest::ReadFile;
using vurotest::RunOptions;
using vurotest::RunResult;
using vurotest::RunVuro;

constexpr int64_t kMs = 1000000;

// A frame as a viewer shows it: the file's image for it drawn over the
// screen the frames before left, where its pixels are not transparent.
struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;  // the screen's
  int delay = 0;  // hundredths of a second
  std::vector<uint8_t> pixels;  // the screen's, as indices
  std::array<uint8_t, 768> rgb{};  // the frame's colour table
  int areaLeft = 0, areaTop = 0, areaWidth = 0, areaHeight = 0;  // the image the file holds
};

// Reads the GIF frame by frame, never more than one in memory; false with
// `error` when it does not decode, or when a viewer would show something
// else than the frame's indices through its colour table: a pixel it keeps
// from before under a colour its index no longer has, or one never drawn.
bool ForEachFrame(const fs::path& path, const std::function<void(const GifFrame&)>& each, std::string& error) {
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (gif == nullptr) {
    error = GifErrorString(code);
    return false;
  }
  GifFrame frame;
  frame.width = gif->SWidth;
  frame.height = gif->SHeight;
  const size_t screen = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
  frame.pixels.assign(screen, 0);
  std::vector<uint8_t> colours(3 * screen);  // what the viewer shows
  std::vector<bool> drawn(screen, false);
  std::vector<GifPixelType> line;
  GraphicsControlBlock control{};
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  int number = 0;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  bool ok = true;
  while (ok && type != TERMINATE_RECORD_TYPE) {
    ok = DGifGetRecordType(gif, &type) == GIF_OK;
    if (ok && type == IMAGE_DESC_RECORD_TYPE) {
      ok = DGifGetImageDesc(gif) == GIF_OK && !gif->Image.Interlace;
      if (!ok) break;
      const GifImageDesc& image = gif->Image;
      frame.areaLeft = image.Left;
      frame.areaTop = image.Top;
      frame.areaWidth = image.Width;
      frame.areaHeight = image.Height;
      const ColorMapObject* map = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
      ok = map != nullptr && map->ColorCount == 256 && image.Left >= 0 && image.Top >= 0 &&
           image.Left + image.Width <= frame.width && image.Top + image.Height <= frame.height &&
           (control.DisposalMode == DISPOSE_DO_NOT || control.DisposalMode == DISPOSAL_UNSPECIFIED);
      if (!ok) {
        error = "frame " + std::to_string(number) + ": no table, outside the screen or not kept";
        break;
      }
      for (int i = 0; i < 256; ++i) {
        frame.rgb[static_cast<size_t>(3 * i)] = map->Colors[i].Red;
        frame.rgb[static_cast<size_t>(3 * i + 1)] = map->Colors[i].Green;
        frame.rgb[static_cast<size_t>(3 * i + 2)] = map->Colors[i].Blue;
      }
      line.resize(static_cast<size_t>(image.Width));
      for (int y = 0; ok && y < image.Height; ++y) {
        ok = DGifGetLine(gif, line.data(), image.Width) == GIF_OK;
        for (int x = 0; ok && x < image.Width; ++x) {
          if (line[static_cast<size_t>(x)] == control.TransparentColor) continue;
          const size_t at = static_cast<size_t>(image.Top + y) * static_cast<size_t>(frame.width) +
                            static_cast<size_t>(image.Left + x);
          frame.pixels[at] = line[static_cast<size_t>(x)];
          std::copy_n(&frame.rgb[3 * size_t{line[static_cast<size_t>(x)]}], 3, &colours[3 * at]);
          drawn[at] = true;
        }
      }
      if (!ok) break;
      for (size_t at = 0; ok && at < screen; ++at) {
        ok = drawn[at] && std::equal(&colours[3 * at], &colours[3 * at + 3], &frame.rgb[3 * size_t{frame.pixels[at]}]);
        if (!ok)
          error = "frame " + std::to_string(number) + ": pixel " + std::to_string(at) +
                  (drawn[at] ? " keeps a colour its index no longer has" : " is never drawn");
      }
      if (!ok) {
        DGifCloseFile(gif, &code);
        return false;
      }
      frame.delay = control.DelayTime;
      control = GraphicsControlBlock{};
      control.TransparentColor = NO_TRANSPARENT_COLOR;
      each(frame);
      ++number;
    } else if (ok && type == EXTENSION_RECORD_TYPE) {
      int function = 0;
      GifByteType* block = nullptr;
      ok = DGifGetExtension(gif, &function, &block) == GIF_OK;
      if (ok && function == GRAPHICS_EXT_FUNC_CODE && block != nullptr)
        ok = DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK;
      while (ok && block != nullptr) ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
    }
  }
  if (!ok && error.empty()) error = GifErrorString(gif->Error);
  DGifCloseFile(gif, &code);
  return ok;
}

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
  ASSERT_TRUE(ForEachFrame(run.dir / "run.gif", [&](const GifFrame& f) { frames.push_back(f); }, error)) << error;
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
  ASSERT_TRUE(ForEachFrame(ten.dir / "menu.gif",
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
  EXPECT_NE(run.err.find("vuro: VURO_CAPTURE: cannot write /nonexistent-folder/run.gif"), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("tnx for playing vuro taplimo! 1.0 beta"), std::string::npos);
}

}  // namespace
