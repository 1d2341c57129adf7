/*
 * Tests the PCX decoder, the palette loader and FileExists against small files built in memory and
 * written to a scratch folder. Most decoder tests fill a block with a marker value, load a picture
 * into it and compare the whole block, which shows both wrong pixels and stray writes. Fatal load
 * errors are checked in a child process by exit code and message, while palette failures must
 * leave the DAC as it was and print nothing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphics/frame_buffer.h"
#include "graphics/pcx.h"
#include "platform/machine/machine.h"
#include "tests/graphics/picture_files.h"
#include "tests/support/machine_fixture.h"

namespace {

using picturefiles::Bytes;
using picturefiles::Pcx;
using picturefiles::WriteFile;

// Marks the bytes of a block that the decoder did not write; expected pixels should not use this
// value.
constexpr uint8_t kUntouched = 0xEE;

// The scratch folder is made the current folder when the fixture is constructed, before SetUp
// runs, so the tests can use bare file names. It is removed when the fixture is destroyed.
class PcxFiles : public testing::Test {
 protected:
  void SetUp() override { vurotest::StartMachine(); }
  picturefiles::ScratchFolder folder_;
};

// Returns the whole block, including the part the picture did not fill, so that callers can check
// the tail as well.
Bytes Decoded(const std::string& file, uint32_t position, uint32_t blockSize) {
  Bytes block(blockSize, kUntouched);
  LoadPcx(file, position, block.data(), blockSize);
  return block;
}

// Pads the expected pixels to the block size with the marker; a size below the current length
// would cut pixels off instead.
Bytes WithUntouchedTail(Bytes bytes, size_t size) {
  bytes.resize(size, kUntouched);
  return bytes;
}

TEST_F(PcxFiles, RunsAndLiterals) {
  struct Case {
    const char* name;
    uint16_t yMin, yMax, bytesPerLine;
    Bytes encoded;
    Bytes decoded;
  };
  // A byte with both top bits set is a run whose length is its low six bits: C3h gives 3, C0h
  // gives 0 but still consumes its value byte. The row count is Ymax - Ymin + 1 kept to eight
  // bits, so 0 to 255 gives 256, which becomes 0. Each row starts its own count: with 4 bytes per
  // line, a run of 6 ends the first row and the second still reads four more pixels, giving ten.
  const Case cases[] = {
      {"C3h 05h: three pixels of 5", 0, 0, 3, {0xC3, 0x05}, {5, 5, 5}},
      {"C1h C8h: one pixel of 200", 0, 0, 1, {0xC1, 0xC8}, {200}},
      {"C0h 09h: nothing, both bytes taken", 0, 0, 1, {0xC0, 0x09, 0x07}, {7}},
      {"3Fh: one pixel of 63", 0, 0, 1, {0x3F}, {63}},
      {"BFh: the highest literal", 0, 0, 1, {0xBF}, {191}},
      {"FFh: a run of 63", 0, 0, 63, {0xFF, 0x2A}, Bytes(63, 0x2A)},
      {"a run past the row end is written whole", 0, 1, 4, {0xC6, 0x01, 2, 2, 2, 2}, {1, 1, 1, 1, 1, 1, 2, 2, 2, 2}},
      {"rows follow each other", 10, 12, 2, {1, 2, 0xC2, 3, 5, 6}, {1, 2, 3, 3, 5, 6}},
      {"Ymax below Ymin: no rows", 1, 0, 4, {}, {}},
      {"256 rows count as none", 0, 255, 4, {}, {}},
  };
  for (const Case& c : cases) {
    WriteFile("runs.pcx", Pcx(c.yMin, c.yMax, c.bytesPerLine, c.encoded));
    EXPECT_EQ(Decoded("runs.pcx", 0, 16), WithUntouchedTail(c.decoded, 16)) << c.name;
  }
}

TEST_F(PcxFiles, PicturesFillTheirBuffersExactly) {
  struct Case {
    uint16_t width, height;
  };
  // 320x200 fills a page of 64000 bytes and 64x40 fills the gun picture's 2560.
  for (const Case c : {Case{320, 200}, Case{64, 40}}) {
    Bytes pixels(size_t{c.width} * c.height);
    // The pattern wraps at 256 and so includes values of 192 and above, which have to be stored as
    // runs of one.
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) pixels[y * c.width + x] = static_cast<uint8_t>(x * 7 + y * 13);
    Bytes file = picturefiles::PicturePcx(c.width, c.height, pixels);
    // The decoder must stop by its row count, because the file goes on for another 769 bytes.
    Bytes trailer(769, 0x0C);  // the 256-colour palette after the picture
    picturefiles::Append(file, trailer);
    WriteFile("picture.pcx", file);
    if (c.width == 320) {
      auto page = std::make_unique<FrameBuffer>();
      LoadPcx("picture.pcx", 0, page->pixels, kScreenBytes);
      EXPECT_EQ(Bytes(page->pixels, page->pixels + kScreenBytes), pixels);
    } else {
      // Exactly the gun buffer's size, so any byte beyond it would be caught.
      auto gun = std::make_unique<uint8_t[]>(kGunPictureBytes);
      LoadPcx("picture.pcx", 0, gun.get(), kGunPictureBytes);
      EXPECT_EQ(Bytes(gun.get(), gun.get() + kGunPictureBytes), pixels);
    }
  }
}

TEST_F(PcxFiles, ReadsFromAnyPositionAndStopsAfterTheLastRow) {
  // The picture starts at offset 300, behind filler that must be skipped.
  Bytes file(300, 0x55);
  picturefiles::Append(file, Pcx(0, 1, 3, {1, 0xC2, 2, 0xC3, 3}));
  // These bytes would decode as a 12 and a run of five 77h if the decoder read a further row.
  picturefiles::Append(file, {0x0C, 0xC5, 0x77});
  WriteFile("inside.mif", file);
  EXPECT_EQ(Decoded("inside.mif", 300, 8), WithUntouchedTail({1, 2, 2, 3, 3, 3}, 8));

  FileHandle handle;
  ASSERT_EQ(FileOpen("inside.mif", handle), 0);
  Bytes block(8, kUntouched);
  // The handle must be left just behind the last encoded byte, so the next read returns the 0Ch
  // that follows the picture.
  DecodePcxRows(handle, 300, block.data(), 8);
  uint8_t next = 0;
  ASSERT_EQ(FileRead(handle, &next, 1), 0);
  EXPECT_EQ(next, 0x0C) << "the decoder went past the picture's last byte";
  EXPECT_EQ(FileClose(handle), 0);
}

// Whatever the header and the runs say, nothing lands outside the block.
TEST_F(PcxFiles, OversizedPicturesAreCutAtTheBlockEnd) {
  struct Case {
    const char* name;
    Bytes file;
    uint32_t blockSize;
    Bytes kept;
  };
  Bytes rows10(100);
  for (int i = 0; i < 100; ++i) rows10[i] = static_cast<uint8_t>(i + 1);
  // 65535 pixels: 1040 runs of 63 and one of 15, all of value FFh.
  Bytes wideRow(2 * 1040, 0xFF);
  picturefiles::Append(wideRow, {0xCF, 0xFF});
  // In the 255-row case Ymax - Ymin + 1 is 3 - 5 + 1 = -1, which is 255 in eight bits; only the
  // first 16 of those one-pixel rows fit. In the 63-pixel case the run is cut after nine of its
  // pixels.
  const Case cases[] = {
      {"ten rows of ten into fifty", picturefiles::PicturePcx(10, 10, rows10), 50,
       Bytes(rows10.begin(), rows10.begin() + 50)},
      {"a run past the end", Pcx(0, 0, 63, {4, 0xFF, 9}), 10, {4, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
      {"255 rows from Ymax below Ymin", Pcx(5, 3, 1, Bytes(255, 3)), 16, Bytes(16, 3)},
      {"the widest row", Pcx(0, 0, 65535, wideRow), 3, {0xFF, 0xFF, 0xFF}},
      {"no block at all", Pcx(0, 0, 2, {1, 2}), 0, {}},
  };
  for (const Case& c : cases) {
    WriteFile("big.pcx", c.file);
    // The block is allocated at exactly the given size, so memory checkers can see a write past
    // its end. For size 0 the loader gets a null pointer.
    auto block = std::make_unique<uint8_t[]>(c.blockSize);
    LoadPcx("big.pcx", 0, c.blockSize == 0 ? nullptr : block.get(), c.blockSize);
    EXPECT_EQ(Bytes(block.get(), block.get() + c.blockSize), c.kept) << c.name;
  }
}

// The death tests send the console to standard error, where they can see it.
void LoadWithConsoleOnStderr(const char* file, uint32_t position) {
  ::dup2(2, 1);
  uint8_t block[64];
  LoadPcx(file, position, block, sizeof block);
}

TEST_F(PcxFiles, MissingFileEndsTheProgramWithCodeTwo) {
  // EXPECT_EXIT runs the call in a child process, so neither the redirected output nor the exit
  // affects the test program.
  EXPECT_EXIT(LoadWithConsoleOnStderr("absent.pcx", 0), testing::ExitedWithCode(2), "can't find file!");
}

TEST_F(PcxFiles, PictureRunningPastTheFileEndIsRuntimeError100) {
  struct Case {
    const char* name;
    Bytes file;
    uint32_t position;
  };
  Bytes whole = Pcx(0, 1, 4, {1, 2, 3, 4, 0xC4, 5});
  // Cutting two bytes removes the whole second row, C4h 05h; cutting one leaves the run's count
  // without its value.
  const Case cases[] = {
      {"position beyond the end", whole, 5000},
      {"short header", Bytes(whole.begin(), whole.begin() + 100), 0},
      {"data stops before the last row", Bytes(whole.begin(), whole.end() - 2), 0},
      {"run without its value", Bytes(whole.begin(), whole.end() - 1), 0},
  };
  for (const Case& c : cases) {
    WriteFile("short.pcx", c.file);
    EXPECT_EXIT(LoadWithConsoleOnStderr("short.pcx", c.position), testing::ExitedWithCode(100), "Runtime error 100")
        << c.name;
  }
}

// Copies all 256 colours of three bytes each, so a snapshot stays unchanged when the DAC is
// written later.
std::vector<uint8_t> CurrentDac() { return {machine::Dac(), machine::Dac() + 768}; }

TEST_F(PcxFiles, PaletteBytesBecomeSixBitColours) {
  Bytes file(1000, 0x11);
  Bytes palette(768);
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 5);
  // Values around the rounding steps: dividing by 4 drops the remainder, so 3 becomes 0, 4 becomes
  // 1, 7 becomes 1 and 255 becomes 63.
  palette[0] = 0, palette[1] = 3, palette[2] = 4, palette[3] = 255, palette[767] = 7;
  picturefiles::Append(file, palette);
  picturefiles::Append(file, Bytes(40, 0xAA));
  WriteFile("face.mif", file);

  // The position names the end of the palette: 1768 - 768 = 1000, just behind the filler. The 40
  // bytes after it must not be used.
  LoadPalette("face.mif", 1768);
  const std::vector<uint8_t> dac = CurrentDac();
  EXPECT_EQ(dac[0], 0);
  EXPECT_EQ(dac[1], 0);
  EXPECT_EQ(dac[2], 1);
  EXPECT_EQ(dac[3], 63);
  EXPECT_EQ(dac[767], 1);
  for (int i = 4; i < 767; ++i) EXPECT_EQ(dac[i], palette[i] / 4) << "byte " << i;
}

TEST_F(PcxFiles, PaletteThatIsNotThereChangesNothingQuietly) {
  WriteFile("small.mif", Bytes(1000, 0x80));
  struct Case {
    const char* name;
    const char* file;
    uint32_t endPosition;
  };
  // The file has 1000 bytes, so an end of 1001 is one too many, and an end of 767 would put the
  // start before the file.
  const Case cases[] = {
      {"missing file", "absent.mif", 768},
      {"end past the file end", "small.mif", 1001},
      {"end far past the file end", "small.mif", 64592},
      {"end before 768", "small.mif", 767},
      {"end 0", "small.mif", 0},
  };
  // Puts a known colour into the DAC, so a failed load that clears the palette is noticed.
  SetDacColour(9, 1, 2, 3);
  for (const Case& c : cases) {
    const std::vector<uint8_t> before = CurrentDac();
    testing::internal::CaptureStdout();
    LoadPalette(c.file, c.endPosition);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_EQ(CurrentDac(), before) << c.name;
  }
  // The smallest valid end: the palette starts at offset 0, and each 80h becomes 20h.
  LoadPalette("small.mif", 768);
  EXPECT_EQ(CurrentDac(), std::vector<uint8_t>(768, 0x20)) << "the first 768 bytes";
}

TEST_F(PcxFiles, FileExistsWhenItOpens) {
  // An empty file still counts as existing, while a folder does not, even though its name is
  // present.
  WriteFile("empty.his", {});
  std::filesystem::create_directory("folder.mif");
  EXPECT_TRUE(FileExists("empty.his"));
  EXPECT_FALSE(FileExists("absent.his"));
  EXPECT_FALSE(FileExists("folder.mif"));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
