/*
 * Runs the whole program without a display, steered by environment settings and an input script,
 * and checks how it ends and what it leaves behind. Each test fills a RunOptions, passes it to
 * RunVuro and judges the exit code, the captured output streams or files in the run's folder.
 * Refused settings and script lines give 64, a script that runs out gives 124, and an injected
 * file failure ends in the game's own error with 1. The last test runs one script twice and
 * compares console text and screen shots byte for byte.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/run_vuro.h"
#include "tests/support/script_snippets.h"

namespace {

namespace fs = std::filesystem;
using vurotest::ReadFile;
using vurotest::RunOptions;
using vurotest::RunResult;
using vurotest::RunVuro;

TEST(HeadlessRun, BadSettingsStopBeforeAnythingWithExit64) {
  struct Case {
    const char* variable;
    const char* value;
  };
  // Each value breaks one rule of its setting. For instance, fail=0:5 names operation 0 although
  // counting starts at 1, and fail=20:256 gives an error code that no longer fits in a byte.
  const Case cases[] = {{"VURO_MACHINE", "cpu=z80"},
                        {"VURO_MACHINE", "speed=fast"},
                        {"VURO_VIDEO", "vga"},
                        {"VURO_INPUT", "/nonexistent/script.txt"},
                        {"VURO_FAULTS", "fail=0:5"},
                        {"VURO_FAULTS", "fail=20:256"},
                        {"VURO_BOARD", "ftp://127.0.0.1/"},
                        {"VURO_BOARD", "127.0.0.1:8771"},
                        {"VURO_BOARD", "http://127.0.0.1:8771/?x=1"},
                        {"VURO_BOARD", "http:///api"},
                        {"VURO_BOARD_WAIT", "60001"},
                        {"VURO_BOARD_WAIT", "-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    RunOptions options;
    options.env = {{c.variable, c.value}};
    const RunResult run = RunVuro(options);
    EXPECT_EQ(run.exitCode, 64);
    // The message must name the variable, since every refused setting shares the same exit code.
    EXPECT_NE(run.err.find(c.variable), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "the program did not start";
  }
}

// The test setting reaches the file layer: the first file operation, the
// presence test of the gun picture, fails as if the file could not be opened.
TEST(HeadlessRun, FaultPlanFailsTheNthFileOperation) {
  RunOptions options;
  options.env = {{"VURO_FAULTS", "fail=1:5"}};
  options.script = "key enter\n";
  const RunResult run = RunVuro(options);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.out.find("\r\nerror : gun2.pcx not found.\r\n"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(run.dir / "vuro.his"));
}

TEST(HeadlessRun, AMalformedScriptLineStopsWithItsNumber) {
  RunOptions options;
  options.script = "# start\nkey enter\n\nwait soon\nkey up\n";
  const RunResult run = RunVuro(options);
  EXPECT_EQ(run.exitCode, 64);
  EXPECT_NE(run.err.find("VURO_INPUT"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("line 4"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("soon"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(HeadlessRun, NoInputLeftEndsWith124AfterTheConsoleIsOut) {
  // Neither script presses a key, so the program is still waiting for one when its input ends.
  for (const char* script : {"", "wait 200\n"}) {
    SCOPED_TRACE(script);
    RunOptions options;
    options.script = script;
    const RunResult run = RunVuro(options);
    EXPECT_EQ(run.exitCode, 124);
    EXPECT_EQ(run.err, "input script exhausted\n");
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(run.out.rfind("vuro taplimo! 1.0 beta\r\n", 0), 0u) << "stdout is flushed first:\n" << run.out;
  }
}

TEST(HeadlessRun, ShotsAndOutputAreTheSameFromRunToRun) {
  RunOptions options;
  options.script = "wait 500\nshot prompt\n" + vurotest::kPassKeyPrompt + "wait 3000\nshot menu.dump\nshot menu.png\n" +
                   vurotest::kMenuQuit;
  const RunResult first = RunVuro(options);
  const RunResult second = RunVuro(options);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(first.out, second.out);
  const std::string prompt = ReadFile(first.dir / "prompt.dump");
  // 80 x 25 cells of two bytes, character and attribute, make the 4000.
  ASSERT_EQ(prompt.size(), 1u + 4000u + 768u) << "80x25 text at the key prompt";
  EXPECT_EQ(prompt[0], 3);
  const std::string menu = ReadFile(first.dir / "menu.dump");
  ASSERT_EQ(menu.size(), 1u + 64000u + 768u);
  // The first byte is the BIOS video mode: 3 for text, 0x13 for 320x200 graphics, hence 64000
  // pixels.
  EXPECT_EQ(menu[0], 0x13);
  // A shot name with an extension writes just that file; the bare name "prompt" gives both a .dump
  // and a .png.
  EXPECT_FALSE(fs::exists(first.dir / "menu.dump.png"));
  for (const char* file : {"prompt.dump", "prompt.png", "menu.dump", "menu.png"}) {
    SCOPED_TRACE(file);
    const std::string bytes = ReadFile(first.dir / file);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, ReadFile(second.dir / file));
  }
  // A PNG file opens with a non-ASCII byte, so the letters start at offset 1.
  EXPECT_EQ(ReadFile(first.dir / "prompt.png").substr(1, 3), "PNG");
}

}  // namespace
