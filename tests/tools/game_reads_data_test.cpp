// The generated files as the game itself reads them.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "animation/animation.h"
#include "graphics/frame_buffer.h"
#include "graphics/pcx.h"
#include "platform/platform.h"
#include "tests/support/machine_fixture.h"
#include "tests/tools/data_files.h"

namespace {

// Each test gets a started machine and the data directory as its current one, so the game's
// loaders find bare names such as gun2.pcx. Whatever a test loaded is recorded here and released
// in TearDown, which runs even when an assertion ended the test early.
class GameReadsData : public ::testing::Test {
 protected:
  void SetUp() override {
    vurotest::StartMachine();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(vurotest::GameDirectory("data"));
  }
  void TearDown() override {
    // Only tests that called PrepareBackdrop own picture buffers; the others have nothing to
    // release here.
    if (buffersAllocated_) ReleasePictureBuffers();
    for (AnimationRecord& record : records_)
      if (record.frameCount > 0) FreeAnimation(record);
    // The overload with an error code does not throw, so a failed change back cannot raise an
    // exception out of TearDown.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

  // Loads animation n (1..8) into a record of this test.
  AnimationRecord& Load(int n) {
    AnimationRecord& record = records_[n - 1];
    // A non-fatal check, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(LoadAnimation(datafiles::kAnimations[n - 1].name, record)) << datafiles::kAnimations[n - 1].name;
    return record;
  }

  // The backdrop as the start-up prepares it: inverted, the gun stamped on.
  void PrepareBackdrop() {
    AllocatePictureBuffers();
    buffersAllocated_ = true;
    LoadPcx("gun2.pcx", 0, GunPictureBuffer(), kGunPictureBytes);
    LoadPcx("tausta.pcx", 0, BackgroundBuffer().pixels, kScreenBytes);
    uint8_t* backdrop = BackgroundBuffer().pixels;
    for (uint32_t i = 0; i < kScreenBytes; ++i) backdrop[i] = static_cast<uint8_t>(255 - backdrop[i]);
    // The gun's top left corner lands on column 243 of row 20, offset 20 * 320 + 243 = 6643. Its
    // zero pixels let the backdrop through, and it goes on after the inversion so its own indices
    // stay as stored.
    for (int y = 0; y < kGunHeight; ++y)
      for (int x = 0; x < kGunWidth; ++x)
        if (const uint8_t g = GunPictureBuffer()[y * kGunWidth + x]; g != 0) backdrop[(20 + y) * 320 + 243 + x] = g;
  }

  // Starts zeroed, so a frameCount above 0 marks the records that TearDown has to free.
  std::array<AnimationRecord, 8> records_{};

 private:
  bool buffersAllocated_ = false;
  std::filesystem::path previous_;
};

TEST_F(GameReadsData, EveryAnimationLoadsWithItsSizeAndFrames) {
  for (int n = 1; n <= 8; ++n) {
    const auto& expected = datafiles::kAnimations[n - 1];
    SCOPED_TRACE(expected.name);
    const datafiles::Bytes file = datafiles::ReadData(expected.name);
    const auto positions = datafiles::FramePositions(file);
    AnimationRecord& record = Load(n);
    // Fatal, since the loop below reads as many frames from the record as the file has positions.
    ASSERT_EQ(record.frameCount, positions.size());
    EXPECT_EQ(record.width, expected.width);
    EXPECT_EQ(record.height, expected.height);
    const size_t frameBytes = static_cast<size_t>(expected.width) * expected.height;
    // Frames in a record count from 1 and file positions from 0, so frames[k] belongs to
    // positions[k - 1].
    for (size_t k = 1; k <= positions.size(); ++k) {
      const auto frame = formats::pcx::Decode(file, positions[k - 1]);
      ASSERT_TRUE(frame.ok) << "frame " << k << ": " << frame.fault;
      ASSERT_EQ(frame.pixels.size(), frameBytes);
      EXPECT_TRUE(std::equal(frame.pixels.begin(), frame.pixels.end(), record.frames[k])) << "frame " << k;
    }
  }
}

TEST_F(GameReadsData, BackdropAndGunFillTheirBuffers) {
  PrepareBackdrop();
  // The buffers start cleared; a backdrop decoded short would leave zeros
  // behind, and no shown backdrop pixel is the transparent 0.
  const uint8_t* backdrop = BackgroundBuffer().pixels;
  for (uint32_t i = 0; i < kScreenBytes; ++i) ASSERT_NE(backdrop[i], 0) << "pixel " << i;
  const datafiles::Bytes gunFile = datafiles::ReadData("gun2.pcx");
  const auto gun = formats::pcx::Decode(gunFile, 0);
  ASSERT_TRUE(gun.ok) << gun.fault;
  EXPECT_TRUE(std::equal(gun.pixels.begin(), gun.pixels.end(), GunPictureBuffer()));
}

TEST_F(GameReadsData, FaceFileCarriesThePaletteTheGameLoads) {
  LoadPalette("face.mif", 64592);
  const datafiles::Bytes face = datafiles::ReadData("face.mif");
  ASSERT_GE(face.size(), 64592u);
  // The 256 entries of three bytes begin at 63824 and end at 63824 + 768 = 64592. The DAC holds
  // six bits a component, so a stored 255 must come back as 63.
  for (int i = 0; i < 256; ++i) {
    uint8_t rgb[3];
    GetDacColour(static_cast<uint8_t>(i), rgb[0], rgb[1], rgb[2]);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[c], face[63824 + i * 3 + c] >> 2) << "entry " << i << " component " << c;
  }
  uint8_t r, g, b;
  GetDacColour(0, r, g, b);
  EXPECT_EQ(r + g + b, 0) << "entry 0 is black";
}

// The hit test compares palette indices: a target pixel with an index the
// prepared backdrop uses could not be hit where it lies over that index.
TEST_F(GameReadsData, TargetsShareNoIndexWithThePreparedBackdrop) {
  PrepareBackdrop();
  std::array<bool, 256> backdropUses{};
  for (uint32_t i = 0; i < kScreenBytes; ++i) backdropUses[BackgroundBuffer().pixels[i]] = true;
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(datafiles::kAnimations[n - 1].name);
    AnimationRecord& record = Load(n);
    const size_t frameBytes = static_cast<size_t>(record.width) * record.height;
    // Counted so that a target of nothing but transparent pixels cannot pass by having no index to
    // compare.
    int opaque = 0;
    for (int k = 1; k <= record.frameCount; ++k)
      for (size_t i = 0; i < frameBytes; ++i) {
        const uint8_t p = record.frames[k][i];
        if (p == 0) continue;
        ++opaque;
        ASSERT_FALSE(backdropUses[p]) << "frame " << k << " pixel " << i << " index " << int(p);
      }
    EXPECT_GT(opaque, 0) << "a target nobody can see";
  }
}

TEST_F(GameReadsData, AllFramesFitTheDefaultMemoryWithRoomToSpare) {
  PrepareBackdrop();
  // All eight stay loaded together beside the picture buffers, so the free memory is taken with
  // everything held at once.
  for (int n = 1; n <= 8; ++n) Load(n);
  EXPECT_GE(FreeMemory(), 50000u);
}

}  // namespace
