/*
 * Tests how PSF fonts are parsed, read from disk and turned into the 256 glyphs of the text page.
 * Psf1 and Psf2 build font files as bytes, with glyph rows that follow a simple count, so a test
 * can tell which glyph it got back. The parser tests work on those bytes directly, the file tests
 * write them to the temporary folder first, and the last tests check the order of fonts and the
 * fallback for characters that no font has.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine/video/text_font.h"
#include "tests/support/data_formats.h"

namespace {

using machine::Glyph;
using machine::PsfFont;

using formats::AppendLong;
using formats::AppendWord;

// Rows count up from the seed: Pattern(0x10) holds 10h to 1Fh. Seeds 10h apart therefore give
// glyphs that share no row value.
Glyph Pattern(uint8_t seed) {
  Glyph glyph{};
  for (size_t row = 0; row < glyph.size(); ++row) glyph[row] = static_cast<uint8_t>(seed + row);
  return glyph;
}

// A PSF2 font of `glyphs` 8x16 glyphs; `table` is the Unicode table as
// raw bytes (UTF-8, FE sequences, FF terminators).
std::vector<uint8_t> Psf2(uint32_t glyphs, const std::vector<uint8_t>& table, uint32_t width = 8, uint32_t height = 16,
                          uint32_t flags = 1) {
  std::vector<uint8_t> bytes{0x72, 0xB5, 0x4A, 0x86};
  AppendLong(bytes, 0);      // version
  AppendLong(bytes, 32);     // header size
  AppendLong(bytes, flags);  // 1: has a Unicode table
  AppendLong(bytes, glyphs);
  // Bytes per glyph, with each row rounded up to whole bytes: a width of 9 needs 2 bytes a row, or
  // 32 for 16 rows.
  AppendLong(bytes, height * ((width + 7) / 8));
  AppendLong(bytes, height);
  AppendLong(bytes, width);
  // Glyph i starts at 10h times i, so glyph 1 equals Pattern(0x10). The width and height arguments
  // change only the header, not these rows.
  for (uint32_t i = 0; i < glyphs; ++i) {
    Glyph glyph = Pattern(static_cast<uint8_t>(0x10 * i));
    bytes.insert(bytes.end(), glyph.begin(), glyph.end());
  }
  bytes.insert(bytes.end(), table.begin(), table.end());
  return bytes;
}

// Glyph 0: 'A' and U+2554 (box corner, three UTF-8 bytes); glyph 1: the
// sequence-only entry for 'e' + combining acute, then U+00E9 plain;
// glyph 2: nothing.
const std::vector<uint8_t> kTable2{'A', 0xE2, 0x95, 0x94, 0xFF, 0xC3, 0xA9, 0xFE, 'e', 0xCC, 0x81, 0xFF, 0xFF};

TEST(Psf2, MapsCodePointsToGlyphsAndSkipsSequences) {
  PsfFont font;
  std::string error;
  ASSERT_TRUE(machine::ParsePsf(Psf2(3, kTable2), font, error)) << error;
  ASSERT_EQ(font.glyphs.size(), 3u);
  EXPECT_EQ(font.glyphs[1], Pattern(0x10));
  EXPECT_EQ(machine::FindGlyph(font, 'A'), 0);
  EXPECT_EQ(machine::FindGlyph(font, 0x2554), 0);
  EXPECT_EQ(machine::FindGlyph(font, 0x00E9), 1);
  EXPECT_EQ(machine::FindGlyph(font, 'e'), -1) << "only inside a combining sequence";
  EXPECT_EQ(machine::FindGlyph(font, 'B'), -1);
}

TEST(Psf2, RejectsFontsTheTextPageCannotUse) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> cutGlyphs = Psf2(3, kTable2);
  // Keeps the 32-byte header, the first glyph and four rows of the second.
  cutGlyphs.resize(32 + 20);
  std::vector<uint8_t> cutTable = Psf2(3, kTable2);
  // Drops the final FFh, so the last glyph's entry never ends.
  cutTable.pop_back();
  // E2h opens a three-byte UTF-8 character, but 28h is not a continuation byte.
  std::vector<uint8_t> badUtf8 = Psf2(1, {0xE2, 0x28, 0xFF});
  const Case cases[] = {
      {"8x14", Psf2(3, kTable2, 8, 14)},
      {"9 wide", Psf2(3, kTable2, 9, 16)},
      {"no table", Psf2(3, {}, 8, 16, 0)},
      {"glyphs cut short", cutGlyphs},
      {"table cut short", cutTable},
      {"bad UTF-8", badUtf8},
      {"not a font", {'h', 'e', 'l', 'l', 'o'}},
      {"empty", {}},
      {"header cut short", {0x72, 0xB5, 0x4A, 0x86, 0, 0}},
  };
  for (const Case& c : cases) {
    // Font and error are new for each case, so a message left by an earlier one cannot pass the
    // check below.
    PsfFont font;
    std::string error;
    EXPECT_FALSE(machine::ParsePsf(c.bytes, font, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// A PSF1 font: 256 glyphs of 16 rows, a table of 16-bit code points.
std::vector<uint8_t> Psf1(uint8_t mode, uint8_t height = 16) {
  std::vector<uint8_t> bytes{0x36, 0x04, mode, height};
  // Bit 0 of the mode selects 512 glyphs instead of 256. The table is written whatever the mode
  // says, so a mode of 0 is rejected for its missing flag.
  const int count = (mode & 1) ? 512 : 256;
  for (int i = 0; i < count; ++i)
    for (int row = 0; row < height; ++row) bytes.push_back(static_cast<uint8_t>(i + row));
  auto put16 = [&](uint16_t value) { AppendWord(bytes, value); };
  // Entries follow glyph order and each ends with FFFFh, even when it lists nothing. In glyph 41h
  // the 'A' stands before the FFFEh and maps, while the 'Z' behind it is part of a sequence and
  // must not be found.
  for (int i = 0; i < count; ++i) {
    if (i == 0xC9) put16(0x2554);
    if (i == 0x41) {
      put16('A');
      put16(0xFFFE);  // a sequence: not a code point of its own
      put16('Z');
    }
    put16(0xFFFF);
  }
  return bytes;
}

TEST(Psf1, MapsItsSixteenBitTable) {
  PsfFont font;
  std::string error;
  ASSERT_TRUE(machine::ParsePsf(Psf1(0x02), font, error)) << error;
  ASSERT_EQ(font.glyphs.size(), 256u);
  EXPECT_EQ(machine::FindGlyph(font, 0x2554), 0xC9);
  // Row r of glyph i holds i + r in eight bits, here C9h + 3 = CCh.
  EXPECT_EQ(font.glyphs[0xC9][3], static_cast<uint8_t>(0xC9 + 3));
  EXPECT_EQ(machine::FindGlyph(font, 'A'), 0x41);
  EXPECT_EQ(machine::FindGlyph(font, 'Z'), -1);
  // Parses into the font already filled above; a count of 512 rather than 768 shows that the old
  // glyphs are replaced, not added to.
  ASSERT_TRUE(machine::ParsePsf(Psf1(0x03), font, error)) << error;
  EXPECT_EQ(font.glyphs.size(), 512u);
  EXPECT_FALSE(machine::ParsePsf(Psf1(0x00), font, error)) << "no Unicode table";
  EXPECT_FALSE(machine::ParsePsf(Psf1(0x02, 14), font, error)) << "8x14";
  std::vector<uint8_t> cut = Psf1(0x02);
  // Three bytes take the last terminator and half of the one before it.
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(machine::ParsePsf(cut, font, error)) << "table cut short";
}

TEST(PsfFile, ReadsGzipAndPlainFiles) {
  const std::filesystem::path dir = testing::TempDir();
  const std::string packed = (dir / "font_test.psf.gz").string();
  const std::string plain = (dir / "font_test.psf").string();
  const std::vector<uint8_t> bytes = Psf2(3, kTable2);
  gzFile gz = gzopen(packed.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  ASSERT_EQ(gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
  // Closing writes out the remaining compressed data, so it has to come before the file is read
  // back.
  ASSERT_EQ(gzclose(gz), Z_OK);
  FILE* file = std::fopen(plain.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  ASSERT_EQ(std::fclose(file), 0);
  // Both files hold the same font, so the reader must give the same answer with and without
  // compression.
  for (const std::string& path : {packed, plain}) {
    PsfFont font;
    std::string error;
    ASSERT_TRUE(machine::ReadPsfFile(path, font, error)) << path << ": " << error;
    EXPECT_EQ(machine::FindGlyph(font, 0x2554), 0);
  }
  PsfFont font;
  std::string error;
  EXPECT_FALSE(machine::ReadPsfFile((dir / "no such font.psf.gz").string(), font, error));
  // The message has to name the file that could not be read.
  EXPECT_NE(error.find("no such font"), std::string::npos) << error;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this function; the
// calling test carries on with the failure recorded.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  ASSERT_EQ(std::fclose(file), 0);
}

TEST(TextFont, GlyphsComeFromTheFirstFontThatHasThemElseAHollowBox) {
  const std::filesystem::path dir = testing::TempDir();
  const std::string first = (dir / "font_first.psf").string();
  const std::string second = (dir / "font_second.psf").string();
  // First font: glyph 0 is 'A', glyph 1 is U+2554 (CP437 C9h).
  WriteBytes(first, Psf2(2, {'A', 0xFF, 0xE2, 0x95, 0x94, 0xFF}));
  // Second font: glyph 0 is 'A' again, glyph 1 is U+263A (CP437 01h),
  // glyph 2 is U+25B6, the stand-in for CP437 10h's U+25BA.
  WriteBytes(second, Psf2(3, {'A', 0xFF, 0xE2, 0x98, 0xBA, 0xFF, 0xE2, 0x96, 0xB6, 0xFF}));
  bool anyRead = false;
  // The missing file comes first in the list and must not stop the later fonts from being read.
  // One readable font is enough to set anyRead.
  const machine::GlyphTable glyphs = machine::LoadTextGlyphs({(dir / "missing.psf").string(), first, second}, anyRead);
  EXPECT_TRUE(anyRead);
  EXPECT_EQ(glyphs['A'], Pattern(0x00)) << "the first font wins";
  EXPECT_EQ(glyphs[0xC9], Pattern(0x10));
  EXPECT_EQ(glyphs[0x01], Pattern(0x10)) << "from the second font";
  EXPECT_EQ(glyphs[0x10], Pattern(0x20)) << "through the stand-in code point";
  EXPECT_EQ(glyphs['B'], machine::HollowBoxGlyph()) << "no font has it";
  // A space is blank although neither font maps it, so it does not fall back to the box.
  EXPECT_EQ(glyphs[' '], Glyph{});

  // anyRead is still true from the first call, so this also checks that it is set back to false.
  const machine::GlyphTable none = machine::LoadTextGlyphs({(dir / "missing.psf").string()}, anyRead);
  EXPECT_FALSE(anyRead);
  for (int code = 0; code < 256; ++code) {
    // Codes 0, 20h and FFh stay blank without any font; the other 253 show the hollow box.
    const bool blank = code == 0 || code == 0x20 || code == 0xFF;
    EXPECT_EQ(none[static_cast<size_t>(code)], blank ? Glyph{} : machine::HollowBoxGlyph()) << code;
  }
}

TEST(TextFont, BlankCellsAreEmptyAndOtherGlyphsAreDrawn) {
  const Glyph blank{};
  EXPECT_EQ(machine::TextGlyph(0x00), blank);
  EXPECT_EQ(machine::TextGlyph(0x20), blank);
  EXPECT_EQ(machine::TextGlyph(0xFF), blank);
  // With a font each of these has ink; without one they are hollow boxes.
  for (uint8_t code : {uint8_t{'A'}, uint8_t{0xC9}, uint8_t{0xDB}, uint8_t{0x01}}) {
    EXPECT_NE(machine::TextGlyph(code), blank) << int{code};
    // Whether a font is loaded may differ between computers, so the test accepts both states and
    // checks the glyphs that belong to each.
    if (!machine::TextFontLoaded()) {
      EXPECT_EQ(machine::TextGlyph(code), machine::HollowBoxGlyph());
    }
  }
  if (machine::TextFontLoaded()) {
    EXPECT_NE(machine::TextGlyph('A'), machine::HollowBoxGlyph());
    // The full block is solid on any VGA-style font.
    Glyph solid;
    solid.fill(0xFF);
    EXPECT_EQ(machine::TextGlyph(0xDB), solid);
  }
}

}  // namespace
