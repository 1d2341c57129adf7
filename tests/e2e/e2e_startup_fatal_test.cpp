/*
 * Checks the start-ups that end in an error: a machine that fails a system check, or a data file
 * that is gone. Each test runs the whole program and compares its full console text, built from
 * the shared banner, the progress line reached so far and the common error ending. Where logging
 * is on, the log must stop at the error line. The scripts hold one Enter, because the program
 * waits for a key before it ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_startup_common.h"
#include "tests/support/run_vuro.h"

namespace {

namespace fs = std::filesystem;
using namespace startup;

// No line end follows the prompt, since the program waits on that line. The line end that closes
// an open progress line belongs to the caller's text.
std::string FatalEnd(const std::string& message) { return "error : " + message + "\r\n\r\npress normal button..."; }

struct SystemCase {
  const char* machine;
  std::string message;
};

TEST(FatalError, SystemChecks) {
  // 199999 is one byte below the least memory that passes. The combined cases drop one fault at a
  // time to show the order of the checks: memory, then mouse, and so on.
  const SystemCase cases[] = {
      {"memory=199999", "not enough memory."},
      {"mouse=no", "mouse not found."},
      {"vga=no", "vga not detected."},
      {"cpu=8086", "386 cpu not found."},
      {"cpu=286", "386 cpu not found."},
      // The first failed check is the one reported.
      {"memory=1000,mouse=no,vga=no,cpu=286", "not enough memory."},
      {"mouse=no,vga=no,cpu=8086", "mouse not found."},
  };
  for (const SystemCase& c : cases) {
    vurotest::RunOptions options;
    options.args = {"-l"};
    options.machine = c.machine;
    options.script = "key enter\n";
    const vurotest::RunResult run = vurotest::RunVuro(options);
    EXPECT_EQ(run.exitCode, 1) << c.machine << "\n" << run.err;
    EXPECT_EQ(run.out, Join(kBanner) + "checking system...\r\n" + FatalEnd(c.message)) << c.machine;
    EXPECT_EQ(vurotest::ReadFile(run.dir / "vuro.log"),
              "------>> log started on thursday, 5.3.1998\r\n  [error] " + c.message + "\r\n")
        << c.machine;
    // No fatal check ever touches the hiscore file.
    EXPECT_FALSE(fs::exists(run.dir / "vuro.his")) << c.machine;
  }
}

TEST(FatalError, Old286AfterTheWindowsAndOs2Warnings) {
  vurotest::RunOptions options;
  options.machine = "cpu=286,windows=4,dos=20";
  options.script = "key enter\n";
  const vurotest::RunResult run = vurotest::RunVuro(options);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // Of the two empty lines after each warning, the first belongs to the warning itself. The second
  // is the line end written before whatever comes next, here the OS/2 warning and then the error.
  EXPECT_EQ(run.out, Join(kBanner) +
                         Join({"checking system...", "windows detected. if you find problems,",
                               "try to run vuro under MS-DOS mode.", "", "", "os/2 detected. if you find problems,",
                               "try to run vuro under MS-DOS.", "", ""}) +
                         FatalEnd("386 cpu not found."));
}

TEST(FatalError, EachMissingDataFile) {
  struct FileCase {
    std::string file;
    int dots;  // after "checking files."
  };
  // Each picture prints its own dot once found, while the animations share the third. Any missing
  // animation therefore leaves two dots, whichever of the eight it is.
  std::vector<FileCase> cases = {{"gun2.pcx", 0}, {"tausta.pcx", 1}};
  for (const char* animation : kAnimationFiles) cases.push_back({animation, 2});
  for (const FileCase& c : cases) {
    vurotest::RunOptions options;
    options.args = {"-L"};
    options.dir = vurotest::GameDirectory("missing");
    fs::remove(options.dir / c.file);
    options.script = "key enter\n";
    const vurotest::RunResult run = vurotest::RunVuro(options);
    EXPECT_EQ(run.exitCode, 1) << c.file << "\n" << run.err;
    EXPECT_EQ(run.out, Join(kBanner) + "checking system...done.\r\n" + "checking files." + std::string(c.dots, '.') +
                           "\r\n" + FatalEnd(c.file + " not found."))
        << c.file;
    EXPECT_EQ(vurotest::ReadFile(run.dir / "vuro.log"),
              "------>> log started on thursday, 5.3.1998\r\n"
              "  [init] system checked.\r\n"
              "  [error] " +
                  c.file + " not found.\r\n")
        << c.file;
    EXPECT_FALSE(fs::exists(run.dir / "vuro.his")) << c.file;
  }
}

TEST(FatalError, WaitsForAKeyBeforeEnding) {
  vurotest::RunOptions options;
  options.machine = "mouse=no";
  const vurotest::RunResult run = vurotest::RunVuro(options);
  // No key can come: the headless machine says so.
  EXPECT_EQ(run.exitCode, 124);
  EXPECT_EQ(run.out, Join(kBanner) + "checking system...\r\n" + FatalEnd("mouse not found."));
}

}  // namespace
