// The data files the build draws load with the game's own readers, every
// picture decoding to exactly the size of the block it is meant for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "graphics/pcx.h"
#include "shell/startup.h"
#include "tests/graphics/picture_files.h"
#include "tests/support/data_formats.h"
#include "tests/support/machine_fixture.h"

namespace {

using picturefiles::Bytes;

// A file that cannot be opened gives an empty result, not an error.
Bytes ReadWhole(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// Decodes into a block with room to spare, twice with different fillings:
// the last byte of the expected size must be written, nothing after it.
::testing::AssertionResult DecodesToExactly(const std::string& file, uint32_t position, uint32_t size) {
  // A byte the decoder writes is the same after both passes, while one it skips keeps 0x00 in the
  // first and 0xFF in the second. A single pass could not tell a written zero from an untouched
  // one.
  Bytes filled[2];
  for (int pass = 0; pass < 2; ++pass) {
    filled[pass].assign(size + 64, pass == 0 ? 0x00 : 0xFF);
    FileHandle handle;
    if (FileOpen(file, handle) != 0) return ::testing::AssertionFailure() << "cannot open";
    DecodePcxRows(handle, position, filled[pass].data(), size + 64);
    FileClose(handle);
  }
  // The size must be at least 1, or this index would wrap round.
  if (filled[0][size - 1] != filled[1][size - 1])
    return ::testing::AssertionFailure() << "fewer than " << size << " bytes";
  for (uint32_t i = size; i < size + 64; ++i)
    if (filled[0][i] != 0x00 || filled[1][i] != 0xFF)
      return ::testing::AssertionFailure() << "more than " << size << " bytes";
  return ::testing::AssertionSuccess();
}

class DataFiles : public testing::Test {
 protected:
  // Copies go under their bare names into the current folder, where the game's readers look for
  // them.
  void SetUp() override {
    for (const auto& entry : std::filesystem::directory_iterator(VURO_DATA_DIR))
      std::filesystem::copy_file(entry.path(), entry.path().filename());
    vurotest::StartMachine();
  }
  picturefiles::ScratchFolder folder_;
};

TEST_F(DataFiles, PicturesFillTheirBuffers) {
  EXPECT_TRUE(DecodesToExactly("gun2.pcx", 0, kGunPictureBytes)) << "gun2.pcx";
  EXPECT_TRUE(DecodesToExactly("tausta.pcx", 0, kScreenBytes)) << "tausta.pcx";
}

TEST_F(DataFiles, AnimationsLoadAndEveryFrameFillsItsBlock) {
  for (int n = 1; n <= kAnimationCount; ++n) {
    const std::string name(AnimationFileName(n));
    AnimationRecord record{};
    ASSERT_TRUE(LoadAnimation(name, record)) << name;
    EXPECT_GE(record.frameCount, 2) << name;
    // Animations 1 to 4 must be 32 x 20 and 5 to 7 must be 64 x 40; number 8 may have a size of
    // its own.
    if (n <= 4) {
      EXPECT_EQ(record.width, 32) << name;
      EXPECT_EQ(record.height, 20) << name;
    } else if (n <= 7) {
      EXPECT_EQ(record.width, 64) << name;
      EXPECT_EQ(record.height, 40) << name;
    }
    // The frames are decoded again straight from the file, at the offsets in its table, because a
    // loaded block cannot show that a picture was too long and had been cut at the block's end.
    const Bytes file = ReadWhole(name);
    for (int k = 1; k <= record.frameCount; ++k)
      EXPECT_TRUE(DecodesToExactly(name, formats::Long(file, formats::animation::FrameEntry(static_cast<size_t>(k))),
                                   uint32_t{record.width} * record.height))
          << name << " frame " << k;
    FreeAnimation(record);
  }
}

}  // namespace
