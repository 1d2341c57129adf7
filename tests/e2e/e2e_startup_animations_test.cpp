/*
 * Replaces one animation file with a header the program refuses, then checks that loading stops
 * there while the run still goes on to its normal farewell. A single case number picks the file to
 * overwrite and, through the shared start-up helpers, sets the dots, the memory figure and the
 * loaded count expected on the console and in the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_startup_common.h"
#include "tests/support/run_vuro.h"

namespace {

using namespace startup;

// A whole animation header whose identifier is wrong: the loader refuses it.
std::string HeaderWithIdentifier(const std::string& identifier) {
  namespace layout = formats::animation;
  std::string header(layout::kHeaderBytes, '\0');
  header.replace(layout::kIdentifier, identifier.size(), identifier);
  formats::PutWord(header, layout::kFrameCountField, 2);  // one frame
  formats::PutWord(header, layout::kWidth, 32);
  formats::PutWord(header, layout::kHeight, 20);
  return header;
}

TEST(AnimationLoading, StopsAtTheFirstRefusedFile) {
  const struct {
    int number;  // 1..8, the file that is refused
    const char* identifier;
  } cases[] = {{3, "Animation"}, {1, "animatioN"}, {8, "movie...."}};
  for (const auto& c : cases) {
    vurotest::RunOptions options;
    options.args = {"-l"};
    options.dir = vurotest::GameDirectory("refused");
    vurotest::WriteFile(options.dir / kAnimationFiles[c.number - 1], HeaderWithIdentifier(c.identifier));
    options.script = kPassKeyPromptThenQuit;
    const vurotest::RunResult run = vurotest::RunVuro(options);
    ASSERT_EQ(run.exitCode, 0) << c.number << "\n" << run.err;

    // The refused file still prints its dot but takes no memory. Number 3 gives two loaded
    // animations and three dots; number 1 gives none loaded and 600000 - 130560 = 469440 bytes
    // left.
    const int loaded = c.number - 1;
    std::vector<std::string> lines = NormalLines(MemoryLeftAfterLoading(run.dir, 600000, loaded), c.number);
    lines.push_back(kFarewell);
    EXPECT_EQ(run.out, Join(lines)) << c.number;
    const std::string log = vurotest::ReadFile(run.dir / "vuro.log");
    EXPECT_NE(log.find("  [init] images loaded.\r\n  [init] " + std::to_string(loaded) +
                       " animation(s) loaded.\r\n  [init] hiscores readed.\r\n"),
              std::string::npos)
        << c.number << "\n"
        << log;
    // ShutDown releases exactly what was loaded.
    EXPECT_NE(log.find("  [shut] animations unloaded.\r\n"), std::string::npos);
  }
}

}  // namespace
