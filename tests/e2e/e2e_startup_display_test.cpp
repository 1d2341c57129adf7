#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine/settings/settings_table.h"
#include "tests/e2e/e2e_startup_common.h"
#include "tests/support/run_vuro.h"

namespace {

namespace fs = std::filesystem;
using namespace startup;

const std::string kUsage =
    "usage : vuro [-c64][-c64f][-l][-?][nifty]\r\n"
    "\r\n"
    "where...\r\n"
    "  -c64    :  c64 \"emulator\"\r\n"
    "  -c64f   :  c64 displaying\r\n"
    "  -l      :  use log file\r\n"
    "  -nifty  :  try this :)\r\n"
    "  -?      :  this help\r\n";

// Headless, and with a window asked for where none can open: the usage
// text is console output and needs no window.
TEST(HelpSwitch, PrintsTheUsageAndEndsWithoutALog) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"-?"}, {"-h"}, {"?"}, {"-l", "-?"}, {"-H", "-L", "-c64"}};
  for (const char* video : {"headless", "sdl"}) {
    for (const auto& args : commandLines) {
      SCOPED_TRACE(video);
      vurotest::RunOptions options;
      options.args = args;
      options.video = video;
      options.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
      const vurotest::RunResult run = vurotest::RunVuro(options);
      EXPECT_EQ(run.exitCode, 0) << args[0] << "\n" << run.err;
      EXPECT_EQ(run.out, kUsage) << args[0];
      EXPECT_FALSE(fs::exists(run.dir / "vuro.log")) << args[0];
      EXPECT_FALSE(fs::exists(run.dir / "vuro.his")) << args[0];
    }
  }
}

TEST(HelpSwitch, UnknownParametersAreIgnored) {
  vurotest::RunOptions options;
  options.args = {"nifty", "/C64", "C64", "-C", "-x"};
  options.script = kPassKeyPromptThenQuit;
  const vurotest::RunResult run = vurotest::RunVuro(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines = NormalLines(MemoryLeftAfterLoading(run.dir));
  lines.push_back(kFarewell);
  EXPECT_EQ(run.out, Join(lines));
  EXPECT_FALSE(fs::exists(run.dir / "vuro.log"));
}

// The host program's long options sit beside the game's switches: they
// need no window and no data, and touch no file.
TEST(LongOptions, HelpAndVersionEndAtOnce) {
  struct Case {
    std::vector<std::string> args;
    std::string start;                   // what the output begins with
    std::vector<std::string> mentioned;  // and has somewhere after it
  };
  // --help names the installed command; -? alone gives the game's own text.
  const std::string kHelp = "usage: vuro-taplimo [-c64] [-c64f] [-l] [-nifty] [-?] [--help] [--version]\n";
  const Case cases[] = {
      {{"--help"},
       kHelp,
       {"-c64f", "-nifty", "-?", "--version", "VURO_SCALE", "VURO_MOUSE", "VURO_PAD_SPEED", "VURO_PAUSE_HIDDEN",
        "Ctrl+F5", "Ctrl+Shift+F5", "Ctrl+Alt+F5", "Ctrl+F10", "Alt+Enter", "Pause", "VURO_RECORD", "VURO_CAPTURE",
        "VURO_CAPTURE_FPS", "VURO_NO_TERMINAL"}},
      {{"-l", "-c64", "--help"}, kHelp, {"VURO_VIDEO"}},
      {{"--version"}, "vuro taplimo! 1.0 beta\nbuild ", {}},
      {{"--version", "--help"}, "vuro taplimo! 1.0 beta\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    vurotest::RunOptions options;
    options.args = c.args;
    options.video = "sdl";  // no window is opened for them
    options.env = {{"DISPLAY", ""}, {"VURO_SCALE", "huge"}};
    const vurotest::RunResult run = vurotest::RunVuro(options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, c.start.size()), c.start);
    for (const std::string& text : c.mentioned)
      EXPECT_NE(run.out.find(text, c.start.size()), std::string::npos) << text;
    EXPECT_EQ(run.out.find("usage : vuro"), std::string::npos) << "the game's own usage line";
    EXPECT_EQ(std::distance(fs::directory_iterator(run.dir), fs::directory_iterator()), 10) << "a file was written";
  }
}

// --help's settings are the settings table's, as the table itself lists them.
TEST(LongOptions, HelpListsTheSettingsTable) {
  vurotest::RunOptions options;
  options.args = {"--help"};
  const vurotest::RunResult run = vurotest::RunVuro(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (machine::SettingPart part : {machine::SettingPart::kGame, machine::SettingPart::kWindow})
    EXPECT_NE(run.out.find(machine::SettingsHelp(part)), std::string::npos) << run.out;
}

TEST(NiftySwitch, WritesItsLineBeforeTheBanner) {
  vurotest::RunOptions options;
  options.args = {"-NIFTY"};
  options.script = kPassKeyPromptThenQuit;
  const vurotest::RunResult run = vurotest::RunVuro(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines = NormalLines(MemoryLeftAfterLoading(run.dir));
  lines.push_back(kFarewell);
  // Code page 437 byte 94h reaches standard output as UTF-8 U+00F6.
  EXPECT_EQ(run.out, "\r\n   pr\xC3\xB6\xC3\xB6t!\r\n\r\n" + Join(lines));
}

// A text-mode dump: mode byte, 25 rows of 40 cells (character, attribute).
struct TextScreen {
  std::string dump;
  int Mode() const { return static_cast<uint8_t>(dump[0]); }
  std::string Row(int row) const {
    std::string text;
    for (int column = 0; column < 40; ++column) text += dump[1 + row * 80 + column * 2];
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  bool AllAttributes(uint8_t attribute) const {
    for (int cell = 0; cell < 1000; ++cell)
      if (static_cast<uint8_t>(dump[1 + cell * 2 + 1]) != attribute) return false;
    return true;
  }
};

struct BlueCase {
  std::vector<std::string> args;
  bool bootScreen;
};

TEST(BlueDisplay, FortyColumnsBlueEverywhere) {
  const BlueCase cases[] = {
      {{"-c64f"}, false},
      {{"-c64", "-l"}, true},
      {{"-c64", "-c64f", "-l"}, true},
      // The nifty line is written, then cleared by the mode change.
      {{"-nifty", "-c64f", "-l"}, false},
      {{"-c64", "-nifty", "-l"}, true},
  };
  for (const BlueCase& c : cases) {
    vurotest::RunOptions options;
    options.args = c.args;
    options.dir = vurotest::GameDirectory("blue");
    const fs::path shot = options.dir / "prompt";
    // The boot screen's pauses are over well before 15 s.
    options.script = "wait 15000\nshot " + shot.string() + "\n" + kPassKeyPromptThenQuit;
    const vurotest::RunResult run = vurotest::RunVuro(options);
    const std::string name = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    ASSERT_EQ(run.exitCode, 0) << name << "\n" << run.err;

    const TextScreen screen{vurotest::ReadFile(shot.string() + ".dump")};
    ASSERT_EQ(screen.dump.size(), 1u + 2000u + 768u) << name;
    EXPECT_EQ(screen.Mode(), 1) << name;
    EXPECT_TRUE(screen.AllAttributes(0x17)) << name;

    std::vector<std::string> rows;
    if (c.bootScreen) rows = {"SYSTEM READY.", "600000 BYTES MEMORY.", "", "LOAD VURO", "READY", "", "RUN", ""};
    std::vector<std::string> normal = NormalLines(MemoryLeftAfterLoading(run.dir));
    normal.back() = "press a key to proceed...";  // the shot comes before the key
    rows.insert(rows.end(), normal.begin(), normal.end());
    for (size_t row = 0; row < 25; ++row)
      EXPECT_EQ(screen.Row(static_cast<int>(row)), row < rows.size() ? rows[row] : "") << name << ", row " << row;

    bool nifty = false;
    for (const std::string& arg : c.args) nifty = nifty || arg == "-nifty";
    std::string out = nifty ? "\r\n   pr\xC3\xB6\xC3\xB6t!\r\n\r\n" : "";
    if (c.bootScreen) out += Join({"SYSTEM READY.", "600000 BYTES MEMORY.", "", "LOAD VURO", "READY", "", "RUN", ""});
    std::vector<std::string> tail = NormalLines(MemoryLeftAfterLoading(run.dir));
    tail.push_back(kFarewell);
    EXPECT_EQ(run.out, out + Join(tail)) << name;

    bool logged = false;
    for (const std::string& arg : c.args) logged = logged || arg == "-l";
    if (logged) {
      const std::string log = vurotest::ReadFile(run.dir / "vuro.log");
      const size_t afterHeader = log.find("\r\n") + 2;
      EXPECT_EQ(log.substr(afterHeader, log.find("  [init] system checked.") - afterHeader),
                c.bootScreen ? "  [init] c64 emulation.\r\n" : "")
          << name;
    }
  }
}

}  // namespace

namespace {

// The run-time library's generator as documented, for the typing pauses.
struct Generator {
  uint32_t seed;
  uint16_t Next(uint16_t n) {
    seed = seed * 134775813u + 1u;
    return static_cast<uint16_t>((static_cast<uint64_t>(seed) * n) >> 32);
  }
};

// Screen dumps a millisecond before and after the end of each of the boot
// screen's two pauses: "READY" comes 2500 ms after "LOAD VURO" is typed,
// the banner 2000 ms after "RUN".
TEST(BootScreen, PausesEndAfter2500And2000Milliseconds) {
  // Seeded from 12:00:00.00 at the program's start; the default table's
  // two key bytes take the first two numbers.
  Generator random{(12u << 8) << 16};
  random.Next(254);
  random.Next(254);
  auto typing = [&](int characters) {
    int ms = 0;
    for (int i = 0; i < characters; ++i) ms += random.Next(300) + 200;
    return ms;
  };
  const int ready = typing(9) + 2500;
  const int banner = ready + typing(3) + 2000;

  vurotest::RunOptions options;
  options.args = {"-c64"};
  options.dir = vurotest::GameDirectory("pauses");
  const fs::path at = options.dir;
  options.script = "wait " + std::to_string(ready - 1) + "\nshot " + (at / "a").string() + "\nwait 2\nshot " +
                   (at / "b").string() + "\nwait " + std::to_string(banner - ready - 2) + "\nshot " +
                   (at / "c").string() + "\nwait 2\nshot " + (at / "d").string() + "\n" + kPassKeyPromptThenQuit;
  const vurotest::RunResult run = vurotest::RunVuro(options);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  struct Expect {
    const char* shot;
    int row;
    const char* text;
  };
  for (Expect e :
       {Expect{"a", 4, ""}, Expect{"b", 4, "READY"}, Expect{"c", 8, ""}, Expect{"d", 8, "vuro taplimo! 1.0 beta"}}) {
    const TextScreen screen{vurotest::ReadFile(at / (std::string(e.shot) + ".dump"))};
    ASSERT_EQ(screen.dump.size(), 1u + 2000u + 768u) << e.shot;
    EXPECT_EQ(screen.Row(e.row), e.text) << "shot " << e.shot << ", row " << e.row;
  }
}

}  // namespace
