/*
 * Plays scripted keys into the game's menu and checks what it answers, which settings it leaves
 * behind and which pixels it draws. Start takes the whole script before RunMenu is called, and the
 * commands are used up as the menu runs, so one script can span several menus. A shot command
 * writes a dump file under the test's temporary folder, and ShotPixels and Pixel read single
 * colours back from it once RunMenu has returned.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "game/menu.h"
#include "graphics/frame_buffer.h"
#include "tests/game/game_fixture.h"

namespace {

using gametest::GameTest;

class MenuTest : public GameTest {
 protected:
  void TearDown() override {
    // The crosshair shape outlives a single menu, so it goes back to 1 here; otherwise the tests
    // that count shapes from 1 would depend on what ran before them.
    SetCrosshairShape(1);
    GameTest::TearDown();
  }

  static std::string ShotPath(const std::string& name) {
    return (std::filesystem::path(testing::TempDir()) / ("menu_" + name)).string();
  }

  // The 64000 pixels of a screen dump.
  static std::string ShotPixels(const std::string& name) {
    std::ifstream file(ShotPath(name) + ".dump", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), 1u + 64000u + 768u) << name;
    // Byte 0 is skipped and the pixels follow row by row. A function that returns a value cannot
    // use ASSERT, so a short file is reported above and answered with an empty string.
    return bytes.size() > 64000 ? bytes.substr(1, 64000) : std::string();
  }

  static uint8_t Pixel(const std::string& pixels, int x, int y) {
    // The cast matters where char is signed: colour 240 would otherwise read as -16. Pixel (108,
    // 117) is at 117 * 320 + 108 = 37548.
    return static_cast<uint8_t>(pixels[static_cast<size_t>(y * 320 + x)]);
  }
};

TEST_F(MenuTest, ArrowsWrapAroundAndEnterEndsOnStartOrQuit) {
  struct Case {
    const char* keys;
    uint8_t result;
  };
  // START answers 1 and QUIT answers 3. Two more items lie between them, so three downs from START
  // reach QUIT and a fourth wraps round.
  const Case cases[] = {
      {"key enter\n", 1},
      {"key up\nkey enter\n", 3},  // up on START selects QUIT
      {"key down\nkey down\nkey down\nkey enter\n", 3},
      {"key up\nkey down\nkey enter\n", 1},  // down on QUIT selects START
      {"key down\nkey down\nkey down\nkey down\nkey enter\n", 1},
      {"key esc\nkey a\nkey left\nkey right\nkey space\nkey enter\n", 1},
      {"key down\nkey enter\nkey enter\nkey up\nkey enter\n", 1},  // speed twice, stays open
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Start(c.keys);
    EXPECT_EQ(RunMenu(), c.result);
    // Each case needs its own start, so the fixture is torn down by hand; the framework calls
    // TearDown once more after the last case.
    TearDown();
  }
}

TEST_F(MenuTest, EveryMenuOpensWithSlow) {
  // FAST chosen, then START; the next menu starts again.
  Start("key down\nkey enter\nkey up\nkey enter\nshot " + ShotPath("slow") + "\nkey enter\n");
  EXPECT_EQ(RunMenu(), 1);
  EXPECT_EQ(MouseSpeed(), kMouseFast);
  EXPECT_EQ(RunMenu(), 1);
  EXPECT_EQ(MouseSpeed(), kMouseSlow);
  // "S" and "F" at (105, 116): only "F" sets column 107 of row 117.
  const std::string pixels = ShotPixels("slow");
  // Column 108 is set in both letters, so this proves that a label was drawn; an empty one would
  // pass the next check as "S".
  EXPECT_EQ(Pixel(pixels, 108, 117), 240);
  EXPECT_EQ(Pixel(pixels, 107, 117), gametest::kBackdropColour);
}

TEST_F(MenuTest, SpeedLabelFollowsTheSetting) {
  Start("key down\nkey enter\nshot " + ShotPath("fast") + "\nkey enter\nshot " + ShotPath("slow2") +
        "\nkey up\nkey enter\n");
  EXPECT_EQ(RunMenu(), 1);
  EXPECT_EQ(Pixel(ShotPixels("fast"), 107, 117), 240);
  EXPECT_EQ(Pixel(ShotPixels("slow2"), 107, 117), gametest::kBackdropColour);
}

TEST_F(MenuTest, SelectedItemIsDrawnInColour15) {
  // "S" of START is the 8th character: its top row is ".###." at columns
  // 74..76 of row 109; "M" of MOUSE CURSOR has its top-left pixel at (32, 125).
  Start("wait 10\nshot " + ShotPath("first") + "\nkey down\nkey down\nshot " + ShotPath("third") +
        "\nkey up\nkey up\nkey enter\n");
  EXPECT_EQ(RunMenu(), 1);
  const std::string first = ShotPixels("first");
  EXPECT_EQ(Pixel(first, 75, 109), 15);
  EXPECT_EQ(Pixel(first, 32, 125), 1);
  const std::string third = ShotPixels("third");
  EXPECT_EQ(Pixel(third, 75, 109), 1);
  EXPECT_EQ(Pixel(third, 32, 125), 15);
}

TEST_F(MenuTest, FiveCursorChangesBringThePreviewBack) {
  std::string script = "key down\nkey down\nshot " + ShotPath("before") + "\nkey enter\nshot " + ShotPath("second") +
                       "\n";
  // Together with the enter above this makes five changes, 1 to 2, 3, 4, 5 and back to 1.
  for (int n = 0; n < 4; ++n) script += "key enter\n";
  script += "shot " + ShotPath("after") + "\nkey up\nkey up\nkey enter\n";
  Start(script);
  EXPECT_EQ(RunMenu(), 1);
  EXPECT_EQ(CrosshairShape(), 1);
  const std::string before = ShotPixels("before");
  const std::string second = ShotPixels("second");
  // Shape 1 leaves its top row empty; shape 2 sets its middle cell (114, 123).
  EXPECT_EQ(Pixel(before, 114, 123), gametest::kBackdropColour);
  EXPECT_EQ(Pixel(second, 114, 123), 240);
  // The same item is selected in both shots, so the whole screens must match; a cell left over
  // from shapes 2 to 5 would show here.
  EXPECT_EQ(ShotPixels("after"), before);
}

TEST_F(MenuTest, ShapeFiveGoesToOne) {
  Start("key down\nkey down\nkey enter\nkey up\nkey up\nkey enter\n");
  // Unlike the mouse speed, the shape is not reset when a menu opens: with a reset to 1, the
  // single change would end on 2.
  SetCrosshairShape(5);
  EXPECT_EQ(RunMenu(), 1);
  EXPECT_EQ(CrosshairShape(), 1);
}

}  // namespace
