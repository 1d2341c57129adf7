/*
 * Checks what the system check prints and logs on different emulated machines, and how loading
 * copes with the least memory accepted. The warning test turns each table row into expected
 * console and log lines and puts them in place of the plain "checking system" line of a normal
 * start-up. The memory test works out from the data files themselves how many animations fit, so
 * its expected figures follow the files.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_startup_common.h"
#include "tests/support/run_vuro.h"

namespace {

using namespace startup;

const std::vector<std::string> kWindowsLines = {"windows detected. if you find problems,",
                                                "try to run vuro under MS-DOS mode.", ""};
// The Windows and OS/2 texts end with an empty line and the slow computer text does not, so
// "done." follows that one directly.
const std::vector<std::string> kOs2Lines = {"os/2 detected. if you find problems,", "try to run vuro under MS-DOS.",
                                            ""};
const std::vector<std::string> kSlowLines = {"vuro isn't very playable as shit", "cpu as you have."};

struct WarningCase {
  const char* machine;
  bool windows, os2, slow;
};

// The lines of "checking system..." up to "done.", and the log lines
// between the header and "[init] system checked.".
void Expected(const WarningCase& c, std::vector<std::string>& console, std::string& log) {
  console = {"checking system..."};
  auto add = [&console](const std::vector<std::string>& lines) {
    console.push_back("");  // the line end before each warning
    console.insert(console.end(), lines.begin(), lines.end());
  };
  // The order of these three tests is the order of the output. The comma keeps the log line under
  // the same condition as the console lines.
  if (c.windows) add(kWindowsLines), log += "  !!! [init] windows detected.\r\n";
  if (c.os2) add(kOs2Lines), log += "  !!! [init] os/2 detected.\r\n";
  if (c.slow) add(kSlowLines), log += "  !!! [init] slow computer detected.\r\n";
  if (console.size() == 1) {
    console[0] += "done.";
  } else {
    // The first warning closes the open line "checking system...".
    console.erase(console.begin() + 1);
    // With windows=4,dos=20 two empty lines part the warnings: the end of the first text and the
    // line end before the second.
    console.push_back("done.");
  }
}

TEST(SystemCheck, WarningsAndProcessorClasses) {
  const WarningCase cases[] = {
      {"windows=4", true, false, false},
      {"windows=3", true, false, false},
      {"windows=1", true, false, false},
      {"windows=255", true, false, false},
      {"windows=128", false, false, false},
      {"dos=20", false, true, false},
      {"dos=10", false, false, false},
      {"cpu=386", false, false, true},
      {"cpu=486", false, false, false},
      {"cpu=cpuid,maxleaf=0", false, false, false},
      {"cpu=cpuid,family=4", false, false, false},
      {"cpu=cpuid,family=5", false, false, false},
      {"cpu=cpuid,family=6", false, false, false},
      {"windows=4,dos=20", true, true, false},
      {"windows=4,cpu=386", true, false, true},
      {"dos=11,cpu=386", false, true, true},
      {"windows=4,dos=20,cpu=386", true, true, true},
  };
  for (const WarningCase& c : cases) {
    vurotest::RunOptions options;
    options.args = {"-l"};
    options.machine = c.machine;
    options.script = kPassKeyPromptThenQuit;
    const vurotest::RunResult run = vurotest::RunVuro(options);
    ASSERT_EQ(run.exitCode, 0) << c.machine << "\n" << run.err;

    std::vector<std::string> system;
    std::string warningLog;
    Expected(c, system, warningLog);
    std::vector<std::string> lines = NormalLines(MemoryLeftAfterLoading(run.dir));
    // Index 3 is "checking system...done.", right after the three banner lines. It goes out first
    // so that the lines built above can take its place.
    lines.erase(lines.begin() + 3);
    lines.insert(lines.begin() + 3, system.begin(), system.end());
    lines.push_back(kFarewell);
    EXPECT_EQ(run.out, Join(lines)) << c.machine;

    const std::string log = vurotest::ReadFile(run.dir / "vuro.log");
    // Everything before "system checked" is compared, so a warning too many fails as surely as a
    // missing one.
    EXPECT_EQ(log.substr(0, log.find("  [init] system checked.")),
              "------>> log started on thursday, 5.3.1998\r\n" + warningLog)
        << c.machine;
  }
}

TEST(SystemCheck, ExactlyTwoHundredThousandBytesPass) {
  vurotest::RunOptions options;
  options.args = {"-l"};
  options.machine = "memory=200000";
  options.script = kPassKeyPromptThenQuit;
  const vurotest::RunResult run = vurotest::RunVuro(options);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // The animations load while the heap has room for their frames; the
  // first one that does not fit stops the loading, its dot included.
  uint32_t free = 200000 - PictureBufferBytes();
  int loaded = 0;
  while (loaded < 8) {
    const AnimationSize size = ReadAnimationSize(run.dir / kAnimationFiles[loaded]);
    // The check asks for the plain product, but each frame is then rounded up to 16 bytes: a 10 x
    // 10 frame asks for 100 and takes 112.
    if (size.Asked() > free) break;
    // A file that passes the check yet does not fit once rounded would make the expected output
    // unclear, so the test stops there.
    ASSERT_LE(size.Taken(), free) << "the data files leave no clean refusal";
    free -= size.Taken();
    ++loaded;
  }
  // The file that does not fit has already printed its dot, hence one more than the number loaded,
  // unless all eight fit.
  std::vector<std::string> lines = NormalLines(free, loaded < 8 ? loaded + 1 : 8);
  lines.push_back(kFarewell);
  EXPECT_EQ(run.out, Join(lines));
  EXPECT_NE(
      vurotest::ReadFile(run.dir / "vuro.log").find("  [init] " + std::to_string(loaded) + " animation(s) loaded.\r\n"),
      std::string::npos);
}

}  // namespace
