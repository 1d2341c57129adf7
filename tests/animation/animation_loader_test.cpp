/*
 * Checks LoadAnimation and FreeAnimation against small animation files built for each case. A test
 * fills in an AnimationFile, writes it, loads it and compares the record, the frame blocks and the
 * free memory with what the file should give. Refused files must leave a marked record and the
 * free memory untouched. Files that end too early stop the whole process instead, so they run as
 * exit tests. The memory checks depend on every loaded record being freed before the next
 * comparison.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "platform/machine/machine.h"
#include "tests/graphics/picture_files.h"
#include "tests/support/machine_fixture.h"

namespace {

using picturefiles::AnimationFile;
using picturefiles::Bytes;
using picturefiles::PicturePcx;

// A picture of a single colour, so that a loaded frame can be recognised by its value alone.
Bytes Plain(uint16_t width, uint16_t height, uint8_t value) {
  return PicturePcx(width, height, Bytes(size_t{width} * height, value));
}

// A record no load has touched: a refused load must leave it like this.
AnimationRecord Marked() {
  // The frame pointers stay null, so a refused load that leaves a block behind in the table shows
  // up in SameRecord.
  AnimationRecord record{};
  record.frameCount = 7;
  record.currentFrame = 3;
  record.x = -5;
  record.y = 9;
  record.width = 11;
  record.height = 13;
  record.attribute = 0x42;
  return record;
}

bool SameRecord(const AnimationRecord& a, const AnimationRecord& b) {
  // Frame blocks are compared by address, not by content, over the whole table including entry 0,
  // which lies before the first frame.
  return a.frameCount == b.frameCount && a.currentFrame == b.currentFrame && a.x == b.x && a.y == b.y &&
         a.width == b.width && a.height == b.height && a.attribute == b.attribute &&
         std::equal(a.frames, a.frames + kMaxFrames + 1, b.frames);
}

// Copies frame k, counted from 1, out of its block. The block must still be allocated, so this has
// to run before FreeAnimation.
Bytes Frame(const AnimationRecord& record, int k) {
  const uint8_t* block = record.frames[k];
  return Bytes(block, block + size_t{record.width} * record.height);
}

class AnimationLoader : public testing::Test {
 protected:
  void SetUp() override { vurotest::StartMachine(); }

  void Write(const AnimationFile& file, const char* name = "test.mif") { picturefiles::WriteFile(name, file.Build()); }

  picturefiles::ScratchFolder folder_;
};

TEST_F(AnimationLoader, LoadsEveryFrameInTableOrder) {
  AnimationFile file;
  file.frameCountField = 4;
  file.width = 3;
  file.height = 2;
  file.attribute = 0x5A;
  file.pictures = {Plain(3, 2, 1), Plain(3, 2, 2), Plain(3, 2, 3)};
  // Table entries 1, 2 and 3 point to pictures 2, 0 and 1, whose colours are 3, 1 and 2. The
  // frames must come out in that order, not in the order the pictures lie in the file.
  file.order = {2, 0, 1};
  Write(file);

  AnimationRecord record = Marked();
  ASSERT_TRUE(LoadAnimation("test.mif", record));
  EXPECT_EQ(record.frameCount, 3);
  EXPECT_EQ(record.currentFrame, 1);
  // Marked put the position at (-5, 9), so the zeros here show that a load resets it.
  EXPECT_EQ(record.x, 0);
  EXPECT_EQ(record.y, 0);
  EXPECT_EQ(record.width, 3);
  EXPECT_EQ(record.height, 2);
  EXPECT_EQ(record.attribute, 0x5A);
  EXPECT_EQ(Frame(record, 1), Bytes(6, 3));
  EXPECT_EQ(Frame(record, 2), Bytes(6, 1));
  EXPECT_EQ(Frame(record, 3), Bytes(6, 2));
  FreeAnimation(record);
}

// The field holds one more than the frames to load.
TEST_F(AnimationLoader, FrameCountField) {
  struct Case {
    uint16_t field;
    bool loads;
    int frames;
  };
  // The largest accepted field, 101, gives 100 frames; 1 is a valid file with no frames, while 0
  // and 102 are refused.
  const Case cases[] = {{1, true, 0},  {2, true, 1},    {101, true, 100},
                        {0, false, 0}, {102, false, 0}, {65535, false, 0}};
  for (const Case& c : cases) {
    vurotest::StartMachine();
    AnimationFile file;
    file.frameCountField = c.field;
    file.width = 2;
    file.height = 2;
    file.pictures = {Plain(2, 2, 9)};
    // All 101 entries share one picture, which keeps the file small while the table is long enough
    // for the largest count that loads.
    file.order = std::vector<size_t>(101, 0);
    Write(file);
    const uint32_t freeBefore = FreeMemory();
    AnimationRecord record = Marked();
    EXPECT_EQ(LoadAnimation("test.mif", record), c.loads) << "field " << c.field;
    if (c.loads) {
      EXPECT_EQ(record.frameCount, c.frames) << "field " << c.field;
      // A 2 x 2 frame holds 4 bytes but takes 16 from the free memory, so 100 frames take 1600.
      EXPECT_EQ(FreeMemory(), freeBefore - 16u * c.frames) << "field " << c.field;
      for (int k = 1; k <= c.frames; ++k) ASSERT_EQ(Frame(record, k), Bytes(4, 9));
      FreeAnimation(record);
    } else {
      EXPECT_TRUE(SameRecord(record, Marked())) << "field " << c.field;
    }
    EXPECT_EQ(FreeMemory(), freeBefore) << "field " << c.field;
  }
}

TEST_F(AnimationLoader, LastTableEntryIsNeverRead) {
  AnimationFile file;
  file.frameCountField = 3;
  file.width = 2;
  file.height = 1;
  file.pictures = {Plain(2, 1, 4), Plain(2, 1, 5)};
  // A field of 3 means two frames, so this entry must stay unused; decoding a picture from it
  // would end the program as in TruncatedFilesAreRuntimeError100.
  file.extraOffsets = {0x7FFFFFF0};  // a third picture far past the end
  Write(file);
  AnimationRecord record{};
  ASSERT_TRUE(LoadAnimation("test.mif", record));
  EXPECT_EQ(record.frameCount, 2);
  EXPECT_EQ(Frame(record, 2), Bytes(2, 5));
  FreeAnimation(record);
}

TEST_F(AnimationLoader, SizeTagMustMatchExactly) {
  struct Case {
    std::string tag;
    int length;  // -1: the tag's own
    uint16_t width, height;
  };
  // Only an exact tag replaces the 48 x 30 of the size fields. Length 10 cuts the junk off and
  // leaves a match, while length 9 turns "32x20_vuro" into "32x20_vur", which no longer matches.
  const Case cases[] = {
      {"64x40_vuro", -1, 64, 40},      {"32x20_vuro", -1, 32, 20},
      {"64x40_vuro junk", 10, 64, 40},  // characters past the length do not count
      {"64X40_vuro", -1, 48, 30},      {"64x40_VURO", -1, 48, 30},
      {"64x40_vuro!", -1, 48, 30},     {"64x40_vur", -1, 48, 30},
      {"32x20_vuro", 9, 48, 30},       {"", -1, 48, 30},
  };
  for (const Case& c : cases) {
    AnimationFile file;
    file.width = 48;
    file.height = 30;
    file.sizeTag = c.tag;
    file.sizeTagLength = c.length;
    Write(file);
    AnimationRecord record{};
    ASSERT_TRUE(LoadAnimation("test.mif", record)) << c.tag;
    EXPECT_EQ(record.width, c.width) << '"' << c.tag << "\" length " << c.length;
    EXPECT_EQ(record.height, c.height) << '"' << c.tag << "\" length " << c.length;
  }
}

TEST_F(AnimationLoader, TaggedFramesDecodeAtTheTaggedSize) {
  AnimationFile file;
  file.frameCountField = 2;
  file.width = 48;
  file.height = 30;
  file.sizeTag = "64x40_vuro";
  file.pictures = {Plain(64, 40, 6)};
  Write(file);
  AnimationRecord record{};
  ASSERT_TRUE(LoadAnimation("test.mif", record));
  // 64 * 40 = 2560 bytes, where the 48 x 30 of the fields would give only 1440.
  EXPECT_EQ(Frame(record, 1), Bytes(2560, 6));
  FreeAnimation(record);
}

TEST_F(AnimationLoader, RefusedFilesAllocateNothing) {
  struct Case {
    const char* name;
    std::string identifier;
    uint16_t field, width, height;
  };
  // 256 x 256 is 65536 bytes, one more than a block may hold. The 65535 x 2 case has field 1 and
  // so no frames, which shows that the size is tested even when nothing would be allocated.
  const Case cases[] = {
      {"capital first letter", "Animation", 2, 2, 2},
      {"capital last letter", "animatioN", 2, 2, 2},
      {"all capitals", "ANIMATION", 2, 2, 2},
      {"shorter identifier", "animatio", 2, 2, 2},
      // Frames above 65535 bytes cannot be held; refused before any block.
      {"frames of 256 x 256", "animation", 2, 256, 256},
      {"frames of 65535 x 2, none loaded", "animation", 1, 65535, 2},
  };
  for (const Case& c : cases) {
    AnimationFile file;
    file.identifier = c.identifier;
    file.frameCountField = c.field;
    file.width = c.width;
    file.height = c.height;
    file.pictures = {Plain(2, 2, 1)};
    Write(file);
    const uint32_t freeBefore = FreeMemory();
    AnimationRecord record = Marked();
    EXPECT_FALSE(LoadAnimation("test.mif", record)) << c.name;
    EXPECT_TRUE(SameRecord(record, Marked())) << c.name;
    EXPECT_EQ(FreeMemory(), freeBefore) << c.name;
  }
  // A file that cannot be opened is refused like a bad one, with false and an unchanged record.
  AnimationRecord record = Marked();
  EXPECT_FALSE(LoadAnimation("absent.mif", record));
  EXPECT_TRUE(SameRecord(record, Marked()));
}

TEST_F(AnimationLoader, NeedsFreeMemoryForEveryFrame) {
  struct Case {
    const char* name;
    uint32_t memory;
    uint16_t field;
    const char* tag;
    uint16_t width, height;
    bool loads;
  };
  // Three frames of 64 x 40 need 7680 bytes. In the last case 100 frames need 100000 bytes, whose
  // low 16 bits are 34464; a product cut to 16 bits would seem to fit into 50000 and the load
  // would wrongly go ahead.
  const Case cases[] = {
      {"exactly enough", 3 * 2560, 4, "64x40_vuro", 0, 0, true},
      {"one byte short", 3 * 2560 - 1, 4, "64x40_vuro", 0, 0, false},
      // 100 frames of 1000 bytes: the full product, not its low 16 bits.
      {"product past 16 bits", 50000, 101, "", 40, 25, false},
  };
  for (const Case& c : cases) {
    machine::Profile profile;
    profile.memory = c.memory;
    vurotest::StartMachine({}, profile);
    // The cases count to the byte, so nothing else may have taken memory before the load.
    ASSERT_EQ(FreeMemory(), c.memory);
    AnimationFile file;
    file.frameCountField = c.field;
    file.width = c.width;
    file.height = c.height;
    file.sizeTag = c.tag;
    // Zero sizes in the table leave the size to the tag; the picture itself still has to be built
    // at 64 x 40.
    const uint16_t width = c.width ? c.width : 64, height = c.height ? c.height : 40;
    file.pictures = {Plain(width, height, 3)};
    file.order = std::vector<size_t>(c.field - 1, 0);
    Write(file);
    AnimationRecord record = Marked();
    EXPECT_EQ(LoadAnimation("test.mif", record), c.loads) << c.name;
    if (c.loads) {
      EXPECT_EQ(FreeMemory(), 0u) << c.name;
      FreeAnimation(record);
    } else {
      EXPECT_TRUE(SameRecord(record, Marked())) << c.name;
    }
    EXPECT_EQ(FreeMemory(), c.memory) << c.name;
  }
}

// Frames that do not match W x H stay inside their blocks; what a small
// frame leaves uncovered is transparent.
TEST_F(AnimationLoader, MismatchedFramesStayInsideTheirBlocks) {
  Bytes big(64);
  for (int i = 0; i < 64; ++i) big[i] = static_cast<uint8_t>(i + 1);
  AnimationFile file;
  file.frameCountField = 4;
  file.width = 4;
  file.height = 4;
  file.pictures = {PicturePcx(8, 8, big), Plain(2, 2, 7), PicturePcx(16, 1, Bytes(16, 8))};
  Write(file);
  AnimationRecord record{};
  ASSERT_TRUE(LoadAnimation("test.mif", record));
  // The block takes the decoded bytes as one run: the first 16 of the 8 x 8 picture, meaning its
  // first two rows and not its 4 x 4 corner.
  EXPECT_EQ(Frame(record, 1), Bytes(big.begin(), big.begin() + 16));
  Bytes small(16, 0);
  // The four pixels of the 2 x 2 picture lie side by side at the start of the block, not two in
  // each of two rows.
  small[0] = small[1] = small[2] = small[3] = 7;
  EXPECT_EQ(Frame(record, 2), small);
  EXPECT_EQ(Frame(record, 3), Bytes(16, 8));
  FreeAnimation(record);
}

// EXPECT_EXIT matches its pattern against stderr only, so standard output is pointed there first.
// This happens in the child process and leaves the test's own output alone.
void LoadWithConsoleOnStderr(const char* name) {
  ::dup2(2, 1);
  AnimationRecord record{};
  LoadAnimation(name, record);
}

TEST_F(AnimationLoader, TruncatedFilesAreRuntimeError100) {
  AnimationFile file;
  file.frameCountField = 3;
  file.width = 4;
  file.height = 2;
  file.pictures = {Plain(4, 2, 1), Plain(4, 2, 2)};
  const Bytes whole = file.Build();
  AnimationFile farFrame = file;
  farFrame.pictures = {Plain(4, 2, 1)};
  // The first frame is sound and the second entry points to byte 100000, far beyond the end of the
  // file, so the failure comes after one frame has a good picture.
  farFrame.extraOffsets = {100000};
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"header cut short", Bytes(whole.begin(), whole.begin() + 2112)},
      {"last frame cut short", Bytes(whole.begin(), whole.end() - 1)},
      {"frame past the end", farFrame.Build()},
  };
  // Unlike a refused file, a truncated one does not make LoadAnimation return false: the process
  // ends, with the error number as its exit code.
  for (const Case& c : cases) {
    picturefiles::WriteFile("cut.mif", c.bytes);
    EXPECT_EXIT(LoadWithConsoleOnStderr("cut.mif"), testing::ExitedWithCode(100), "Runtime error 100") << c.name;
  }
}

TEST_F(AnimationLoader, FreeingGivesEveryBlockBack) {
  AnimationFile file;
  file.frameCountField = 6;
  file.sizeTag = "32x20_vuro";
  file.pictures = {Plain(32, 20, 1)};
  file.order = std::vector<size_t>(5, 0);
  Write(file);
  const uint32_t freeBefore = FreeMemory();
  AnimationRecord record{};
  ASSERT_TRUE(LoadAnimation("test.mif", record));
  // Each of the five entries gets its own block of 32 * 20 = 640 bytes, although they all name the
  // same picture; together they take 3200.
  EXPECT_EQ(FreeMemory(), freeBefore - 5 * 640);
  FreeAnimation(record);
  EXPECT_EQ(FreeMemory(), freeBefore);
  // Freeing gives back the blocks but keeps the frame count and the size in the record.
  EXPECT_EQ(record.frameCount, 5);
  EXPECT_EQ(record.width, 32);
}

TEST(AnimationTable, RecordsAreNumberedOneToEight) {
  vurotest::StartMachine();
  for (int n = 1; n <= kAnimationCount; ++n)
    for (int m = n + 1; m <= kAnimationCount; ++m) EXPECT_NE(&Animation(n), &Animation(m));
  // The numbers just outside 1..8 must end the program with code 201 rather than hand out a
  // neighbouring record.
  EXPECT_EXIT(Animation(0), testing::ExitedWithCode(201), "");
  EXPECT_EXIT(Animation(9), testing::ExitedWithCode(201), "");
}

}  // namespace
