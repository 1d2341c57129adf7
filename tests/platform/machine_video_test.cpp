// Video modes, the DAC, and the console on the text page and stdout.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "tests/platform/machine_fake_backend.h"

namespace {

using machinetest::FakeBackend;
using machinetest::PowerOn;

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Reads the DAC's memory directly rather than through GetDacColour, so a write can be checked
// without relying on the read path. Entry 100, for example, is bytes 300 to 302. The index must
// lie in 0..255, as nothing here checks it.
Rgb Entry(int index) {
  const uint8_t* dac = machine::Dac();
  return Rgb{dac[index * 3], dac[index * 3 + 1], dac[index * 3 + 2]};
}

// Takes the even bytes of a row's cells, the characters, and skips the attribute bytes between
// them. In 80 columns row 1 starts at byte 160. The result is still in code page 437, and trailing
// blanks are cut, so an untouched row gives "" and spaces written at the end of a text cannot be
// seen this way.
std::string Row(int row) {
  std::string text;
  const uint8_t* page = machine::Text();
  int columns = machine::TextColumns();
  for (int column = 0; column < columns; ++column) text += static_cast<char>(page[2 * (row * columns + column)]);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(Dac, PortsTakeIndexThenThreeSixBitComponents) {
  FakeBackend backend;
  PowerOn(backend);
  SetDacColour(5, 63, 0, 32);
  uint8_t r, g, b;
  GetDacColour(5, r, g, b);
  EXPECT_EQ(Rgb(r, g, b), Rgb(63, 0, 32));
  // The top two bits of each component are dropped, not clamped: 70 is 64 + 6 and leaves 6, 128
  // leaves 0, 255 leaves 63.
  SetDacColour(255, 70, 128, 255);  // only 6 bits reach the DAC
  GetDacColour(255, r, g, b);
  EXPECT_EQ(Rgb(r, g, b), Rgb(6, 0, 63));
  // Entry 0 is the neighbour at risk, because the index wraps to it after entry 255.
  EXPECT_EQ(Entry(0), Rgb(0, 0, 0));  // neighbours untouched
}

TEST(Dac, BlockWritesStreamThroughTheIndexAndWrapPast255) {
  FakeBackend backend;
  PowerOn(backend);
  const uint8_t table[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Three entries from 254 on fill 254 and 255, and the last three bytes of the table land in
  // entry 0.
  SetDacBlock(254, 3, table);
  EXPECT_EQ(Entry(254), Rgb(1, 2, 3));
  EXPECT_EQ(Entry(255), Rgb(4, 5, 6));
  EXPECT_EQ(Entry(0), Rgb(7, 8, 9));
  uint8_t all[768];
  // The cast cuts i to eight bits, which leaves the low six as they were: 300 becomes 44, and 300
  // & 63 is 44 too.
  for (int i = 0; i < 768; ++i) all[i] = static_cast<uint8_t>(i);
  SetDacBlock(0, 256, all);
  EXPECT_EQ(Entry(1), Rgb(3, 4, 5));
  EXPECT_EQ(Entry(100), Rgb(300 & 63, 301 & 63, 302 & 63));
}

TEST(DefaultPalette, Mode13hLoadsTheVgaBiosTable) {
  FakeBackend backend;
  PowerOn(backend);
  SetVideoMode(kGraphicsMode);
  struct Case {
    int index;
    Rgb rgb;
  };
  // The samples sit at the seams of the table: 16 colours, 16 greys from 16 on, then three blocks
  // of 72 at 32, 104 and 176, each made of three runs of 24 hues, and black from 248 on. Entry 6
  // is brown, with its green halved to 21.
  for (Case c : {Case{0, {0, 0, 0}},      Case{1, {0, 0, 42}},     Case{6, {42, 21, 0}},   Case{7, {42, 42, 42}},
                 Case{8, {21, 21, 21}},   Case{9, {21, 21, 63}},   Case{14, {63, 63, 21}}, Case{15, {63, 63, 63}},
                 Case{16, {0, 0, 0}},     Case{17, {5, 5, 5}},     Case{23, {24, 24, 24}}, Case{31, {63, 63, 63}},
                 Case{32, {0, 0, 63}},    Case{33, {16, 0, 63}},   Case{36, {63, 0, 63}},  Case{40, {63, 0, 0}},
                 Case{44, {63, 63, 0}},   Case{48, {0, 63, 0}},    Case{52, {0, 63, 63}},  Case{55, {0, 16, 63}},
                 Case{56, {31, 31, 63}},  Case{57, {39, 31, 63}},  Case{80, {45, 45, 63}}, Case{104, {0, 0, 28}},
                 Case{128, {14, 14, 28}}, Case{152, {20, 20, 28}}, Case{176, {0, 0, 16}},  Case{200, {8, 8, 16}},
                 Case{224, {11, 11, 16}}, Case{247, {11, 12, 16}}, Case{248, {0, 0, 0}},   Case{255, {0, 0, 0}}}) {
    EXPECT_EQ(Entry(c.index), c.rgb) << c.index;
  }
}

TEST(DefaultPalette, TextModesLoadThe64EgaColours) {
  FakeBackend backend;
  PowerOn(backend);
  // Loading mode 13h's table first makes the text mode replace it: entry 57 has to go from (39,
  // 31, 63) to (21, 21, 63).
  SetVideoMode(kGraphicsMode);
  SetVideoMode(kTextMode80);
  struct Case {
    int index;
    Rgb rgb;
  };
  // Bits 0 to 2 of an index add 42 to blue, green and red, and bits 3 to 5 add 21 to the same
  // three. So 20 (16 + 4) is red 42 with green 21, the brown, while 6 (4 + 2) is the dark yellow
  // (42, 42, 0).
  for (Case c : {Case{0, {0, 0, 0}}, Case{1, {0, 0, 42}}, Case{7, {42, 42, 42}}, Case{20, {42, 21, 0}},
                 Case{56, {21, 21, 21}}, Case{57, {21, 21, 63}}, Case{62, {63, 63, 21}}, Case{63, {63, 63, 63}},
                 Case{6, {42, 42, 0}}, Case{64, {0, 0, 0}}, Case{255, {0, 0, 0}}}) {
    EXPECT_EQ(Entry(c.index), c.rgb) << c.index;
  }
  // The 16 attribute colours are shown through these entries.
  const uint8_t expected[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  for (uint8_t colour = 0; colour < 16; ++colour) EXPECT_EQ(machine::TextColourDacIndex(colour), expected[colour]);
  EXPECT_EQ(Entry(machine::TextColourDacIndex(6)), Rgb(42, 21, 0));  // brown
}

TEST(Dac, SixBitComponentsBecomeEightBitRounded) {
  struct Case {
    uint8_t in, out;
  };
  // c * 255 / 63, rounded.
  for (Case c : {Case{0, 0}, Case{1, 4}, Case{21, 85}, Case{31, 125}, Case{32, 130}, Case{42, 170}, Case{62, 251},
                 Case{63, 255}}) {
    EXPECT_EQ(machine::DacTo8Bit(c.in), c.out) << int(c.in);
  }
}

TEST(VideoMode, ASetClearsTheScreenAndHomesTheCursor) {
  FakeBackend backend;
  PowerOn(backend);
  // The capture only keeps "hello" out of the test's own output; its text is dropped.
  testing::internal::CaptureStdout();
  ConsoleWrite("hello", true);
  testing::internal::GetCapturedStdout();
  SetVideoMode(kGraphicsMode);
  EXPECT_EQ(machine::Mode(), kGraphicsMode);
  DisplayMemory()[123] = 9;
  // Setting the mode that is already active must clear the pixels as well.
  SetVideoMode(kGraphicsMode);
  EXPECT_EQ(machine::Display()[123], 0);
  SetVideoMode(kTextMode40);
  EXPECT_EQ(machine::TextColumns(), 40);
  EXPECT_EQ(machine::CursorColumn(), 0);
  EXPECT_EQ(machine::CursorRow(), 0);
  for (int cell = 0; cell < 25 * 40; ++cell) {
    ASSERT_EQ(machine::Text()[2 * cell], ' ');
    ASSERT_EQ(machine::Text()[2 * cell + 1], 0x07);
  }
  SetVideoMode(0x12);  // unknown to the BIOS: nothing happens
  EXPECT_EQ(CurrentVideoMode(), kTextMode40);
}

// Powers the machine on and captures stdout for each test. GoogleTest allows one stdout capture at
// a time, so each one has to be ended exactly once: by Output(), which a test may therefore call
// only once, or else by TearDown.
class ConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    PowerOn(backend_);
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    if (!taken_) testing::internal::GetCapturedStdout();
  }
  std::string Output() {
    taken_ = true;
    return testing::internal::GetCapturedStdout();
  }
  FakeBackend backend_;
  bool taken_ = false;
};

TEST_F(ConsoleTest, MirrorsCodePage437AsUtf8WithCrLf) {
  ConsoleWrite("pr\x94\x94t", true);
  ConsoleWrite("\xC9\xCD\xBB \xE1", false);
  // The terminal gets UTF-8, so the single byte 0x94 becomes the two bytes C3 B6, and the line end
  // asked for by the second argument is CR LF. The page keeps the code page 437 bytes as they were
  // written.
  EXPECT_EQ(Output(), "pr\xC3\xB6\xC3\xB6t\r\n\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC3\x9F");
  EXPECT_EQ(Row(0), "pr\x94\x94t");
  EXPECT_EQ(Row(1), "\xC9\xCD\xBB \xE1");
}

TEST_F(ConsoleTest, WritesAtTheCursorInTheBackgroundColour) {
  ConsoleWrite("ab", false);
  TextBackground(1);
  ConsoleWrite("c", false);
  const uint8_t* page = machine::Text();
  EXPECT_EQ(page[1], 0x07);
  EXPECT_EQ(page[4], 'c');
  // The background goes into the high four bits of the attribute, 1 << 4 | 7, and only for text
  // written after the call: the first cell still has 0x07. Cell 2 is bytes 4 and 5.
  EXPECT_EQ(page[5], 0x17);  // white on blue
  EXPECT_EQ(machine::CursorColumn(), 3);
  EXPECT_EQ(machine::CursorRow(), 0);
}

TEST_F(ConsoleTest, WrapsAtTheRowEndAndScrollsAtTheBottom) {
  // 80 characters fill row 0 and the 81st goes to column 0 of row 1, which leaves the cursor at
  // column 1.
  ConsoleWrite(std::string(81, 'x'), false);
  EXPECT_EQ(machine::CursorColumn(), 1);
  EXPECT_EQ(machine::CursorRow(), 1);
  EXPECT_EQ(Row(1), "x");
  SetVideoMode(kTextMode80);
  for (int i = 0; i < 25; ++i) ConsoleWrite("line " + std::to_string(i), true);
  // The 25th line end pushed line 0 off the top.
  EXPECT_EQ(Row(0), "line 1");
  EXPECT_EQ(Row(23), "line 24");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(machine::CursorRow(), 24);
  EXPECT_EQ(machine::CursorColumn(), 0);
  Output();
}

TEST_F(ConsoleTest, FortyColumnsWrapAtForty) {
  SetVideoMode(kTextMode40);
  ConsoleWrite(std::string(40, 'y') + "z", false);
  EXPECT_EQ(Row(0), std::string(40, 'y'));
  EXPECT_EQ(Row(1), "z");
  EXPECT_EQ(TextPage()[80], 'z');  // cell (0, 1) at 80 * 1 + 2 * 0
  Output();
}

TEST_F(ConsoleTest, GraphicsModeOnlyMirrors) {
  SetVideoMode(kGraphicsMode);
  ConsoleWrite("shown nowhere", true);
  EXPECT_EQ(Output(), "shown nowhere\r\n");
  // The text page can be read in mode 13h too, and must still hold its blank.
  EXPECT_EQ(machine::Text()[0], ' ');
  EXPECT_EQ(machine::CursorColumn(), 0);
}

// A mode set homes the cursor; the terminal's copy follows it onto a new
// line before the next text, so a farewell after an unanswered prompt
// stands on its own line. Nothing is added when the text already ended
// its line, or when no text follows the mode set.
TEST(ConsoleMirror, TextAfterAModeSetStartsALineOfItsOwn) {
  // Each case needs a capture of its own, begun after a fresh power-on and ended before the next
  // case, so this test does without the ConsoleTest fixture.
  struct Case {
    const char* before;
    bool lineEnd;
    const char* after;  // nullptr: nothing written after the mode set
    const char* expected;
  };
  const Case cases[] = {
      {"press a key to proceed...", false, "tnx", "press a key to proceed...\r\ntnx\r\n"},
      {"oukei!@", true, "tnx", "oukei!@\r\ntnx\r\n"},
      {"press normal button...", false, nullptr, "press normal button..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    FakeBackend backend;
    PowerOn(backend);
    testing::internal::CaptureStdout();
    ConsoleWrite(c.before, c.lineEnd);
    SetVideoMode(kTextMode80);
    if (c.after != nullptr) ConsoleWrite(c.after, true);
    // The third case shows when the extra line end is written: with the next text, not at the mode
    // set itself.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    EXPECT_EQ(Row(0), c.after == nullptr ? "" : c.after);  // the page itself gets no empty line
  }
}

// What a backend compares to see a change: the text modes' cells and
// cursor, mode 13h's pixels without a cursor, the DAC in every mode.
TEST_F(ConsoleTest, TheScreenStateHoldsWhatIsShown) {
  SetVideoMode(kTextMode40);
  ConsoleWrite("ab", false);
  // The comparisons below need this snapshot to keep its values while the machine goes on
  // changing.
  const machine::ScreenState text = machine::CurrentScreen();
  EXPECT_EQ(text.mode, kTextMode40);
  EXPECT_TRUE(text.IsText());
  EXPECT_EQ(text.columns, 40);
  ASSERT_EQ(text.memory.size(), 25u * 40 * 2);
  EXPECT_EQ(text.memory[2], 'b');
  EXPECT_EQ(text.cursorColumn, 2);
  EXPECT_EQ(text.cursorRow, 0);
  ConsoleWrite(" ", false);  // a blank onto a blank: only the cursor moves
  EXPECT_EQ(machine::CurrentScreen().memory, text.memory);
  EXPECT_NE(machine::CurrentScreen(), text);

  SetVideoMode(kGraphicsMode);
  const machine::ScreenState graphics = machine::CurrentScreen();
  EXPECT_FALSE(graphics.IsText());
  EXPECT_EQ(graphics.memory.size(), kScreenBytes);
  // A column of -1 stands for no cursor.
  EXPECT_EQ(graphics.cursorColumn, -1);
  ConsoleWrite("x", false);  // mirrored only: nothing shown changes
  EXPECT_EQ(machine::CurrentScreen(), graphics);
  DisplayMemory()[kScreenBytes - 1] = 9;
  EXPECT_NE(machine::CurrentScreen(), graphics);
  // Puts the pixel back, so that the DAC entry is the only difference left. Otherwise the last
  // check would pass even if the DAC were not compared.
  DisplayMemory()[kScreenBytes - 1] = graphics.memory.back();
  SetDacColour(17, 1, 2, 3);
  EXPECT_NE(machine::CurrentScreen(), graphics);
}

using ConsoleDeathTest = testing::Test;

TEST_F(ConsoleDeathTest, AFailingStdoutIsARuntimeError) {
  FakeBackend backend;
  PowerOn(backend);
  // The statement runs in a child process, so the test program keeps its own stdout. Each write
  // that reaches /dev/full fails for lack of space. If it cannot be opened, abort() ends the child
  // without the expected exit code, and a ConsoleWrite that returned would fail the test as well.
  // The empty pattern accepts any text on stderr.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        if (std::freopen("/dev/full", "w", stdout) == nullptr) std::abort();
        ConsoleWrite("no room", true);
      },
      testing::ExitedWithCode(101), "");
}

}  // namespace

// One count for every backend that draws: it moves on with anything shown,
// and only then.
TEST_F(ConsoleTest, TheScreenVersionMovesOnWithWhatIsShown) {
  SetVideoMode(kTextMode80);
  struct Case {
    const char* what;
    void (*change)();
    bool shown;
  };
  // The order matters, since each change acts on the state the earlier ones left: "the same cell
  // again" needs the 'q' already there, and the last two cases need the mode set before them.
  const Case cases[] = {
      {"nothing", [] {}, false},
      {"a cursor move", [] { ConsoleWrite(" ", false); }, true},
      {"a cell written straight", [] { TextPage()[10] = 'q'; }, true},
      {"the same cell again", [] { TextPage()[10] = 'q'; }, false},
      {"a DAC entry", [] { SetDacColour(3, 1, 2, 3); }, true},
      {"a mode set", [] { SetVideoMode(kGraphicsMode); }, true},
      {"console text in mode 13h", [] { ConsoleWrite("x", false); }, false},
      {"a pixel written straight", [] { DisplayMemory()[5] = 7; }, true},
  };
  for (const Case& c : cases) {
    // Only a difference is checked, not how far the count moves.
    const uint64_t before = machine::ScreenVersion();
    c.change();
    EXPECT_EQ(machine::ScreenVersion() != before, c.shown) << c.what;
  }
}

TEST_F(ConsoleTest, TheTextCursorIsAnUnderlineInTheColourOfItsCharacter) {
  struct Case {
    uint8_t mode;
    int cellWidth;
  };
  // Both modes give a picture of the same width: 80 * 9 and 40 * 18 are each 720 pixels.
  for (const Case c : {Case{kTextMode80, 9}, Case{kTextMode40, 18}}) {
    SetVideoMode(c.mode);
    ConsoleWrite("ab", false);
    const int columns = machine::TextColumns();
    // Byte 5 is the attribute of cell 2, where the cursor stands after "ab". It is set after the
    // write, and the cursor has to take its low four bits, 0x0E.
    TextPage()[2 * 2 + 1] = 0x1E;  // yellow on blue under the cursor
    const machine::TextCursor cursor = machine::CurrentTextCursor();
    EXPECT_EQ(cursor.column, 2);
    EXPECT_EQ(cursor.row, 0);
    EXPECT_EQ(cursor.columns, columns);
    EXPECT_EQ(cursor.colour, machine::TextColourDacIndex(0x0E));
    const machine::Picture off = machine::RenderScreen(false);
    const machine::Picture on = machine::RenderScreen(true);
    // These stop the test on a mismatch, because the loop below uses one index for both pictures.
    ASSERT_EQ(on.width, off.width);
    ASSERT_EQ(on.pixels.size(), off.pixels.size());
    for (int y = 0; y < on.height; ++y)
      for (int x = 0; x < on.width; ++x) {
        const size_t at = static_cast<size_t>(y * on.width + x);
        // The cursor covers two pixel lines over the full width of cell 2: x from 18 to 26 in 80
        // columns, from 36 to 53 in 40. Every other pixel must equal the picture without a cursor.
        const bool underline = (y == 13 || y == 14) && x >= 2 * c.cellWidth && x < 3 * c.cellWidth;
        ASSERT_EQ(on.pixels[at], underline ? cursor.colour : off.pixels[at]) << x << "," << y;
      }
  }
  SetVideoMode(kGraphicsMode);
  EXPECT_EQ(machine::CurrentTextCursor().row, -1);
  EXPECT_EQ(machine::RenderScreen(true).pixels, machine::RenderScreen(false).pixels);
}

TEST(TextCursor, BlinksEightVgaFramesOnThenEightOff) {
  EXPECT_EQ(machine::kCursorPhaseNs, 8 * machine::kVgaFrameNs);
  // The phases are half open: on from 0 up to the last nanosecond before kCursorPhaseNs, off from
  // there, and on again at exactly twice that.
  for (const int64_t ns : {int64_t{0}, machine::kCursorPhaseNs - 1, 2 * machine::kCursorPhaseNs})
    EXPECT_TRUE(machine::CursorPhaseOn(ns)) << ns;
  for (const int64_t ns : {machine::kCursorPhaseNs, 2 * machine::kCursorPhaseNs - 1})
    EXPECT_FALSE(machine::CursorPhaseOn(ns)) << ns;
}

TEST(Dac, ColoursAreItsEntriesEightBitsAComponent) {
  uint8_t dac[machine::kDacBytes] = {};
  // Steps of 7 modulo 64 make the three components of an entry differ, so a swapped colour or a
  // shifted index shows up. Entry 1 is 21, 28, 35.
  for (size_t i = 0; i < machine::kDacBytes; ++i) dac[i] = static_cast<uint8_t>((i * 7) % 64);
  const std::array<machine::Colour, 256> colours = machine::Colours(dac);
  for (size_t i = 0; i < colours.size(); ++i) {
    EXPECT_EQ(colours[i].red, machine::DacTo8Bit(dac[3 * i])) << i;
    EXPECT_EQ(colours[i].green, machine::DacTo8Bit(dac[3 * i + 1])) << i;
    EXPECT_EQ(colours[i].blue, machine::DacTo8Bit(dac[3 * i + 2])) << i;
  }
}
