/*
 * Checks the two files a screen shot can produce: a raw dump holding the mode byte, the screen
 * memory and the 768 palette bytes, and an indexed PNG of what the screen shows. The tests fill
 * the simulated display through the platform calls, write a shot into a fresh folder and read the
 * files back. The name's ending decides the output: .dump or .png gives that file alone, any other
 * name used here gives both.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/machine/machine.h"
#include "platform/machine/video/text_font.h"
#include "platform/platform.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/png_reading.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps bytes that look like line ends unchanged. A file that does not open reads as
// empty.
std::vector<uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Leftovers of an earlier run are removed first, so a file found here was written by this run.
// Each use needs its own name, or it would delete another's files.
fs::path Folder(const std::string& name) {
  fs::path dir = fs::path(testing::TempDir()) / ("headless_shot_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// component c shown as c * 255 / 63, rounded
uint8_t Shown(uint8_t c) { return static_cast<uint8_t>((c * 255 + 31) / 63); }

// The pattern makes misplaced data visible. Pixels repeat every 251 bytes, not every row, so each
// row starts 69 further on than the one above, modulo 251. Red and blue together differ for every
// palette index, and all components stay within the DAC's range of 0 to 63.
void PaintGraphicsScreen() {
  SetVideoMode(kGraphicsMode);
  uint8_t* display = DisplayMemory();
  for (uint32_t i = 0; i < kScreenBytes; ++i) display[i] = static_cast<uint8_t>(i % 251);
  for (int i = 0; i < 256; ++i)
    SetDacColour(static_cast<uint8_t>(i), static_cast<uint8_t>(i % 64), static_cast<uint8_t>(63 - i % 64),
                 static_cast<uint8_t>(i / 4));
}

TEST(HeadlessShot, GraphicsDumpIsModePixelsAndDac) {
  vurotest::StartMachine();
  PaintGraphicsScreen();
  const fs::path dir = Folder("graphics");
  ASSERT_TRUE(headless::WriteShot((dir / "g").string()));
  const std::vector<uint8_t> dump = Bytes(dir / "g.dump");
  // One mode byte, 320 * 200 pixels, then 256 colours of three bytes. Colour 100 starts at 64001 +
  // 300 = 64301 and holds 36, 27, 25.
  ASSERT_EQ(dump.size(), 1u + 64000u + 768u);
  EXPECT_EQ(dump[0], 0x13);
  EXPECT_TRUE(std::equal(dump.begin() + 1, dump.begin() + 64001, DisplayMemory()));
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dump[64001 + 3 * i], i % 64);
    EXPECT_EQ(dump[64001 + 3 * i + 1], 63 - i % 64);
    EXPECT_EQ(dump[64001 + 3 * i + 2], i / 4);
  }
}

TEST(HeadlessShot, GraphicsPngIsIndexedWithTheDacAsPalette) {
  vurotest::StartMachine();
  PaintGraphicsScreen();
  const fs::path dir = Folder("graphics_png");
  ASSERT_TRUE(headless::WriteShot((dir / "g").string()));
  vurotest::ReadPicture png;
  ASSERT_TRUE(vurotest::LoadPngFile(dir / "g.png", png));
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(png.height, 200);
  EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(png.bitDepth, 8);
  // A stored time would make two shots of the same screen differ.
  EXPECT_FALSE(png.hasTime);
  ASSERT_EQ(png.palette.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    // The picture holds components widened to eight bits, while the dump keeps the six-bit values
    // as set.
    EXPECT_EQ(png.palette[static_cast<size_t>(i)].red, Shown(static_cast<uint8_t>(i % 64)));
    EXPECT_EQ(png.palette[static_cast<size_t>(i)].green, Shown(static_cast<uint8_t>(63 - i % 64)));
    EXPECT_EQ(png.palette[static_cast<size_t>(i)].blue, Shown(static_cast<uint8_t>(i / 4)));
  }
  EXPECT_EQ(png.palette[1].red, 4) << "1 * 255 / 63 = 4.05";
  EXPECT_EQ(png.palette[2].red, 8) << "2 * 255 / 63 = 8.10";
  EXPECT_EQ(png.palette[63].red, 255);
  EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.end(), DisplayMemory()));
}

TEST(HeadlessShot, TextDumpHoldsTheTextPageOfEitherWidth) {
  struct Case {
    uint8_t mode;
    size_t pageBytes;
  };
  // A text page has 25 rows with two bytes a cell, character and attribute: 80 * 25 * 2 = 4000,
  // and half of that for 40 columns.
  for (const Case c : {Case{kTextMode80, 4000}, Case{kTextMode40, 2000}}) {
    SCOPED_TRACE(int{c.mode});
    vurotest::StartMachine();
    SetVideoMode(c.mode);
    uint8_t* page = TextPage();
    for (size_t i = 0; i < c.pageBytes; ++i) page[i] = static_cast<uint8_t>(i * 7);
    SetDacColour(7, 1, 2, 3);
    const fs::path dir = Folder("text" + std::to_string(c.mode));
    ASSERT_TRUE(headless::WriteShot((dir / "t.dump").string()));
    EXPECT_FALSE(fs::exists(dir / "t.dump.png")) << ".dump writes only the dump";
    EXPECT_FALSE(fs::exists(dir / "t.png"));
    const std::vector<uint8_t> dump = Bytes(dir / "t.dump");
    ASSERT_EQ(dump.size(), 1 + c.pageBytes + 768);
    EXPECT_EQ(dump[0], c.mode);
    EXPECT_TRUE(std::equal(dump.begin() + 1, dump.begin() + 1 + static_cast<std::ptrdiff_t>(c.pageBytes), page));
    // Colour 7 starts 3 * 7 = 21 bytes into the palette, so its red is at 21 and its blue at 23.
    EXPECT_EQ(dump[1 + c.pageBytes + 21], 1);
    EXPECT_EQ(dump[1 + c.pageBytes + 23], 3);
  }
}

// The pixel of the text picture at (x, y).
uint8_t At(const vurotest::ReadPicture& png, int x, int y) {
  return png.pixels[static_cast<size_t>(y * png.width + x)];
}

TEST(HeadlessShot, TextPngDrawsCellsThroughTheAttributeColours) {
  for (const uint8_t mode : {kTextMode80, kTextMode40}) {
    SCOPED_TRACE(int{mode});
    vurotest::StartMachine();
    SetVideoMode(mode);
    // Both modes fill the same 720 pixels: 80 cells of 9 or 40 cells of 18.
    const int cell = mode == kTextMode80 ? 9 : 18;
    const int columns = mode == kTextMode80 ? 80 : 40;
    uint8_t* page = TextPage();
    // (1, 0): a blank in yellow on blue; (2, 0): a full block in bright
    // white on red; (0, 24): a horizontal line, which fills the ninth column.
    page[2 * 1] = ' ';
    // The high four bits are the background and the low four the foreground: 0x1E is colour 14 on
    // colour 1. A blank shows only the background, a full block only the foreground.
    page[2 * 1 + 1] = 0x1E;
    page[2 * 2] = 0xDB;
    page[2 * 2 + 1] = 0x4F;
    page[2 * (24 * columns)] = 0xC4;
    page[2 * (24 * columns) + 1] = 0x07;
    const fs::path dir = Folder("text_png" + std::to_string(mode));
    ASSERT_TRUE(headless::WriteShot((dir / "t.png").string()));
    EXPECT_FALSE(fs::exists(dir / "t.png.dump")) << ".png writes only the picture";
    vurotest::ReadPicture png;
    ASSERT_TRUE(vurotest::LoadPngFile(dir / "t.png", png));
    EXPECT_EQ(png.width, 720);
    EXPECT_EQ(png.height, 400);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
    // Attribute colours 1, 4, 7, 14, 15 are DAC entries 1, 4, 7, 62, 63.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < cell; ++x) {
        ASSERT_EQ(At(png, cell + x, y), 1) << x << "," << y;
        ASSERT_EQ(At(png, 2 * cell + x, y), 63) << x << "," << y;
      }
    // The blank and the block are checked with or without a font; only the line character's shape
    // depends on one. Its height within the cell is searched for, starting at y = 24 * 16 = 384,
    // rather than assumed.
    if (machine::TextFontLoaded()) {
      int lineRow = -1;
      for (int y = 0; y < 16 && lineRow < 0; ++y)
        if (At(png, 0, 384 + y) == 7) lineRow = 384 + y;
      ASSERT_GE(lineRow, 0);
      for (int x = 0; x < cell; ++x) EXPECT_EQ(At(png, x, lineRow), 7) << x;
    }
    EXPECT_EQ(At(png, 719, 399), 0) << "blank cells are background";
  }
}

TEST(HeadlessShot, SameScreenSameBytes) {
  vurotest::StartMachine();
  PaintGraphicsScreen();
  const fs::path dir = Folder("same");
  ASSERT_TRUE(headless::WriteShot((dir / "a").string()));
  // Starting the machine again means the second shot comes from a screen built up anew, not from
  // what the first one left behind.
  vurotest::StartMachine();
  PaintGraphicsScreen();
  ASSERT_TRUE(headless::WriteShot((dir / "b").string()));
  EXPECT_EQ(Bytes(dir / "a.png"), Bytes(dir / "b.png"));
  EXPECT_EQ(Bytes(dir / "a.dump"), Bytes(dir / "b.dump"));
}

TEST(HeadlessShot, ScriptShotsTakeTheScreenAtTheirMoment) {
  const fs::path dir = Folder("script");
  vurotest::StartMachine("wait 20\nshot " + (dir / "early.dump").string() + "\nwait 20\nshot " +
                         (dir / "late.dump").string() + "\n");
  SetVideoMode(kGraphicsMode);
  DisplayMemory()[0] = 1;
  // Shots are due at 20 and 40 ms and are taken while the delay runs. The clock stops at 30 here,
  // between the two, so the pixel can change before the second.
  Delay(30);
  EXPECT_TRUE(fs::exists(dir / "early.dump"));
  EXPECT_FALSE(fs::exists(dir / "late.dump"));
  DisplayMemory()[0] = 2;
  Delay(30);
  // Index 1 is the first pixel, right after the mode byte.
  EXPECT_EQ(Bytes(dir / "early.dump")[1], 1);
  EXPECT_EQ(Bytes(dir / "late.dump")[1], 2);
}

TEST(HeadlessShot, AFileThatCannotBeWrittenIsAFailureAndLeavesNothing) {
  vurotest::StartMachine();
  const fs::path dir = Folder("unwritable");
  EXPECT_FALSE(headless::WriteShot((dir / "missing" / "x").string()));
  EXPECT_FALSE(headless::WriteShot((dir / "missing" / "x.png").string()));
  // A folder in the picture's place makes only the second of the two files fail. It must still be
  // there afterwards, so cleaning up may not remove what the shot did not write.
  fs::create_directory(dir / "taken.png");
  EXPECT_FALSE(headless::WriteShot((dir / "taken").string())) << "the dump is written, the picture not";
  EXPECT_TRUE(fs::is_directory(dir / "taken.png"));
}

}  // namespace
