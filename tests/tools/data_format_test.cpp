// The generated files follow the byte layouts exactly, so the game and an
// ordinary picture viewer both read them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/tools/data_files.h"

namespace {

using datafiles::Bytes;
using formats::Long;
using formats::Word;
namespace pcx = formats::pcx;
namespace header = formats::animation;

// The position just past the palette in face.mif: its 768 bytes lie at 63824 to 64591.
constexpr size_t kPaletteEnd = 64592;

// The palette read here is the yardstick for the other pictures. A file that is too short is
// recorded as a failure, and 768 zero bytes are returned so that callers can still index the whole
// palette.
Bytes GamePaletteBytes() {
  const Bytes face = datafiles::ReadData("face.mif");
  EXPECT_GE(face.size(), kPaletteEnd);
  if (face.size() < kPaletteEnd) return Bytes(768, 0);
  return Bytes(face.begin() + (kPaletteEnd - 768), face.begin() + kPaletteEnd);
}

// Checks one picture's header, rows and trailer; `palette` is what the
// trailer must hold.
void ExpectStandardPcx(const Bytes& file, size_t start, int width, int height, const Bytes& palette,
                       const std::string& what) {
  SCOPED_TRACE(what);
  // The plain indexing below is unchecked, so a header that does not fit has to stop here. The
  // assertion leaves only this function; the caller goes on with its next picture.
  ASSERT_LE(start + pcx::kHeaderBytes, file.size());
  EXPECT_EQ(file[start + pcx::kManufacturer], 10) << "manufacturer";
  EXPECT_EQ(file[start + pcx::kVersion], 5) << "version";
  EXPECT_EQ(file[start + pcx::kEncoding], 1) << "encoding";
  EXPECT_EQ(file[start + pcx::kBitsPerPixel], 8) << "bits per pixel";
  EXPECT_EQ(Word(file, start + pcx::kXMin), 0) << "Xmin";
  EXPECT_EQ(Word(file, start + pcx::kYMin), 0) << "Ymin";
  // The maxima are inclusive: a picture 320 wide stores 319.
  EXPECT_EQ(Word(file, start + pcx::kXMax), width - 1) << "Xmax";
  EXPECT_EQ(Word(file, start + pcx::kYMax), height - 1) << "Ymax";
  EXPECT_NE(Word(file, start + pcx::kHorizontalDpi), 0) << "horizontal resolution";
  EXPECT_NE(Word(file, start + pcx::kVerticalDpi), 0) << "vertical resolution";
  EXPECT_EQ(file[start + 64], 0) << "reserved";
  EXPECT_EQ(file[start + pcx::kPlanes], 1) << "planes";
  EXPECT_EQ(Word(file, start + pcx::kBytesPerLine), width) << "bytes per line";
  EXPECT_EQ(Word(file, start + pcx::kPaletteType), 1) << "palette type";
  // Starts at byte 70, just after the palette type word, and runs to byte 127.
  for (size_t i = pcx::kPaletteType + 2; i < pcx::kHeaderBytes; ++i)
    EXPECT_EQ(file[start + i], 0) << "filler byte " << i;

  // Decode takes the size from the header and rejects runs that cross a row's end; the pixel count
  // is then held against the expected size, 2560 for 64 by 40.
  const pcx::Decoded picture = pcx::Decode(file, start);
  ASSERT_TRUE(picture.ok) << picture.fault;
  EXPECT_EQ(picture.pixels.size(), static_cast<size_t>(width) * height);
  // The trailer is one marker byte and 256 colours of three bytes, 769 in all. It is looked for
  // right after the rows, not at the end of the file, since an animation holds several pictures in
  // a row.
  ASSERT_LE(picture.end + 769, file.size()) << "no room for the palette trailer";
  EXPECT_EQ(file[picture.end], 0x0C) << "palette trailer marker";
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), file.begin() + picture.end + 1)) << "palette trailer";
}

TEST(DataFormat, PicturesHaveStandardHeadersRowsAndTrailers) {
  const Bytes palette = GamePaletteBytes();
  Bytes reversed(768);
  // Colour p comes from colour 255 - p, with red, green and blue kept in order: bytes 0 to 2 are
  // taken from 765 to 767.
  for (int p = 0; p < 256; ++p)
    for (int c = 0; c < 3; ++c) reversed[p * 3 + c] = palette[(255 - p) * 3 + c];

  ExpectStandardPcx(datafiles::ReadData("gun2.pcx"), 0, 64, 40, palette, "gun2.pcx");
  // The backdrop is stored inverted: its trailer is reversed to match.
  ExpectStandardPcx(datafiles::ReadData("tausta.pcx"), 0, 320, 200, reversed, "tausta.pcx");
  for (const auto& animation : datafiles::kAnimations) {
    const Bytes file = datafiles::ReadData(animation.name);
    const auto positions = datafiles::FramePositions(file);
    for (size_t k = 0; k < positions.size(); ++k)
      ExpectStandardPcx(file, positions[k], animation.width, animation.height, palette,
                        std::string(animation.name) + " frame " + std::to_string(k + 1));
  }
}

TEST(DataFormat, AnimationHeadersDescribeTheirFrames) {
  for (const auto& animation : datafiles::kAnimations) {
    SCOPED_TRACE(animation.name);
    const Bytes file = datafiles::ReadData(animation.name);
    ASSERT_GE(file.size(), header::kHeaderBytes);
    const auto identifier = file.begin() + header::kIdentifier;
    EXPECT_EQ(std::string(identifier, identifier + header::kIdentifierBytes), "animation");
    const int field = Word(file, header::kFrameCountField);
    // The field is the frame count plus one, so 3 means two frames and 101 a hundred. It is also
    // the first unused table entry: with 3, entries 1 and 2 are used and 3 to 512 must be zero.
    EXPECT_GE(field, 3) << "at least two frames to cycle";
    EXPECT_LE(field, 101);
    EXPECT_EQ(Word(file, header::kWidth), animation.width);
    EXPECT_EQ(Word(file, header::kHeight), animation.height);
    const size_t tagLength = file[header::kSizeTagLength];
    const auto tag = file.begin() + header::kSizeTag;
    EXPECT_EQ(std::string(tag, tag + static_cast<ptrdiff_t>(tagLength)), animation.tag);
    // A tag such as "32x20_vuro" takes 10 of the 16 bytes, which leaves 2074 to 2079 to be zero.
    for (size_t i = header::kSizeTag + tagLength; i < header::kSizeTag + header::kSizeTagBytes; ++i)
      EXPECT_EQ(file[i], 0) << "tag filler " << i;
    // The attribute byte itself may hold anything here; the check begins one past it.
    for (size_t i = header::kAttribute + 1; i < header::kHeaderBytes; ++i) EXPECT_EQ(file[i], 0) << "header tail " << i;
    // Unused table entries stay zero; used ones point past the header.
    for (size_t k = static_cast<size_t>(field); k <= header::kFrameTableEntries; ++k)
      EXPECT_EQ(Long(file, header::FrameEntry(k)), 0u) << "entry " << k;
    for (uint32_t position : datafiles::FramePositions(file)) EXPECT_GE(position, header::kHeaderBytes);
  }
}

// The game shows frames 1..F-1 then 1 again; frame F only matters to a
// caller that plays every frame, and must then not jump.
TEST(DataFormat, LastFrameRepeatsTheFirst) {
  for (const auto& animation : datafiles::kAnimations) {
    SCOPED_TRACE(animation.name);
    const Bytes file = datafiles::ReadData(animation.name);
    const auto positions = datafiles::FramePositions(file);
    // Needed before front, back and positions[1] are read below.
    ASSERT_GE(positions.size(), 2u);
    const auto first = formats::pcx::Decode(file, positions.front());
    const auto last = formats::pcx::Decode(file, positions.back());
    ASSERT_TRUE(first.ok && last.ok);
    // Decoded pixels are compared, not file bytes, so the same picture packed into different runs
    // would still match.
    EXPECT_EQ(first.pixels, last.pixels);
    // And the shown cycle is not a still picture.
    const auto second = formats::pcx::Decode(file, positions[1]);
    EXPECT_NE(first.pixels, second.pixels);
  }
}

}  // namespace
