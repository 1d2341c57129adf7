#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_startup_common.h"
#include "tests/support/run_vuro.h"

namespace {

namespace fs = std::filesystem;
using namespace startup;

// A shipped picture's pixels, as bytes to compare with a dump.
std::string PicturePixels(const std::string& file) {
  const formats::pcx::Decoded picture = formats::pcx::Decode(file, 0);
  EXPECT_TRUE(picture.ok) << picture.fault;
  return std::string(picture.pixels.begin(), picture.pixels.end());
}

TEST(StartUp, NormalRunToTheMenuAndQuit) {
  vurotest::RunOptions options;
  options.script = kPassKeyPromptThenQuit;
  options.dir = vurotest::GameDirectory("normal");
  // Without the log switch an existing log stays as it is.
  vurotest::WriteFile(options.dir / "vuro.log", "earlier run\r\n");
  const vurotest::RunResult run = vurotest::RunVuro(options);

  std::vector<std::string> lines = NormalLines(MemoryLeftAfterLoading(run.dir));
  lines.push_back(kFarewell);
  EXPECT_EQ(run.out, Join(lines));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(vurotest::ReadFile(run.dir / "vuro.log"), "earlier run\r\n");
  // Created from the default table at start-up, written again at the end.
  EXPECT_EQ(fs::file_size(run.dir / "vuro.his"), 207u);
  EXPECT_FALSE(fs::exists(run.dir / "vuro001.sav"));
}

TEST(StartUp, LogOfAStartUpAppendsToTheFile) {
  vurotest::RunOptions options;
  options.args = {"-l"};
  options.script = kPassKeyPromptThenQuit;
  options.clock = "1998-03-08 21:15:00";
  options.dir = vurotest::GameDirectory("log");
  vurotest::WriteFile(options.dir / "vuro.log", "  [shut] hiscores saved.\r\n");
  const vurotest::RunResult run = vurotest::RunVuro(options);

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(vurotest::ReadFile(run.dir / "vuro.log"),
            "  [shut] hiscores saved.\r\n"
            "------>> log started on sunday, 8.3.1998\r\n"
            "  [init] system checked.\r\n"
            "  [init] files checked.\r\n"
            "  [init] memory allocated.\r\n"
            "  [init] images loaded.\r\n"
            "  [init] 8 animation(s) loaded.\r\n"
            "  [init] hiscores readed.\r\n"
            "  [init] 320x200 resolution set.\r\n"
            "  [init] palette loaded.\r\n"
            "  [init] mouse coords set.\r\n"
            "  [menu] started.\r\n"
            "  [menu] 3 returned.\r\n"
            "  [shut] 80x25 resolution set.\r\n"
            "  [shut] memory deallocated.\r\n"
            "  [shut] animations unloaded.\r\n"
            "  [shut] hiscores saved.\r\n");
}

TEST(StartUp, ALogThatCannotBeCreatedEndsTheRunBeforeTheTitle) {
  vurotest::RunOptions options;
  options.args = {"-l"};
  options.script = kPassKeyPromptThenQuit;
  options.dir = vurotest::GameDirectory("unwritable");
  fs::create_directory(options.dir / "vuro.log");
  const vurotest::RunResult run = vurotest::RunVuro(options);
  // Creating a file over a folder is refused: DOS error 5, access denied.
  EXPECT_EQ(run.exitCode, 5) << run.err;
  EXPECT_EQ(run.out.rfind("Runtime error 5", 0), 0u) << run.out;
  EXPECT_FALSE(fs::exists(run.dir / "vuro.his"));
}

TEST(StartUp, LeavesModeThirteenWithThePreparedBackdropAndTheFacePalette) {
  vurotest::RunOptions options;
  options.dir = vurotest::GameDirectory("graphics");
  const fs::path shot = options.dir / "menu";
  // The menu draws over the display; the shot is taken while it waits.
  options.script = "key enter\nwait 3000\nshot " + shot.string() + "\nkey up\nkey enter\n";
  const vurotest::RunResult run = vurotest::RunVuro(options);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const std::string dump = vurotest::ReadFile(shot.string() + ".dump");
  ASSERT_EQ(dump.size(), 1u + 64000u + 768u);
  EXPECT_EQ(static_cast<uint8_t>(dump[0]), 0x13);
  // The DAC holds the 768 bytes before position 64592 of face.mif, divided by 4.
  const std::string face = vurotest::ReadFile(run.dir / "face.mif");
  ASSERT_GE(face.size(), 64592u);
  for (int i = 0; i < 768; ++i)
    ASSERT_EQ(static_cast<uint8_t>(dump[1 + 64000 + i]), static_cast<uint8_t>(face[63824 + i]) / 4) << "DAC byte " << i;

  // The menu draws nothing above row 100: there the display shows the
  // inverted backdrop with the gun picture stamped on, colour 0 clear.
  const std::string backdrop = PicturePixels(vurotest::ReadFile(run.dir / "tausta.pcx"));
  const std::string gun = PicturePixels(vurotest::ReadFile(run.dir / "gun2.pcx"));
  ASSERT_EQ(backdrop.size(), 64000u);
  ASSERT_EQ(gun.size(), 64u * 40u);
  int gunPixelsSeen = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t expected = static_cast<uint8_t>(255 - static_cast<uint8_t>(backdrop[y * 320 + x]));
      if (x >= 243 && x < 243 + 64 && y >= 20 && y < 20 + 40) {
        const uint8_t g = static_cast<uint8_t>(gun[(y - 20) * 64 + (x - 243)]);
        if (g != 0) {
          expected = g;
          ++gunPixelsSeen;
        }
      }
      ASSERT_EQ(static_cast<uint8_t>(dump[1 + y * 320 + x]), expected) << x << "," << y;
    }
  }
  EXPECT_GT(gunPixelsSeen, 0);
}

}  // namespace
