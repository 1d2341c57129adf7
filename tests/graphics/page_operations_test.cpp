/*
 * Checks that clearing and copying a page reaches each of its pixels, that writes onto the display
 * advance the emulated clock by a fixed amount, and that the picture buffers give back the heap
 * memory they take. The fixture starts the machine and sets graphics mode before each test.
 * Display tests write through DisplayPage() and read the result back through machine::Display().
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "graphics/frame_buffer.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

// One byte takes 50 ns at that rate, and 64000 x 50 ns is 3,200,000 ns.
constexpr int64_t kDisplayPageWriteNs = 3'200'000;  // 64000 bytes at 20 MB/s

std::unique_ptr<FrameBuffer> FilledPage(uint8_t value) {
  auto page = std::make_unique<FrameBuffer>();
  std::memset(page->pixels, value, kScreenBytes);
  return page;
}

bool AllPixelsAre(const uint8_t* pixels, uint32_t count, uint8_t value) {
  for (uint32_t i = 0; i < count; ++i)
    if (pixels[i] != value) return false;
  return true;
}

class PageOperations : public testing::Test {
 protected:
  void SetUp() override {
    vurotest::StartMachine();
    SetVideoMode(kGraphicsMode);
  }
};

TEST_F(PageOperations, ClearAndCopyChangeEveryPixel) {
  auto work = FilledPage(7);
  ClearBuffer(*work);
  EXPECT_TRUE(AllPixelsAre(work->pixels, kScreenBytes, 0));

  auto filled = FilledPage(9);
  auto source = FilledPage(0);
  // The target is full of 9s and the source is 0 except at its two ends, so a copy that misses the
  // first or last pixel fails the comparison.
  source->pixels[0] = 1;
  source->pixels[kScreenBytes - 1] = 2;
  CopyBuffer(*source, *filled);
  EXPECT_EQ(std::memcmp(filled->pixels, source->pixels, kScreenBytes), 0);

  std::memset(DisplayMemory(), 5, kScreenBytes);
  ClearBuffer(DisplayPage());
  EXPECT_TRUE(AllPixelsAre(machine::Display(), kScreenBytes, 0));

  CopyBuffer(*FilledPage(3), DisplayPage());
  EXPECT_TRUE(AllPixelsAre(machine::Display(), kScreenBytes, 3));
}

// Only a page written onto the display pays for the VGA bus.
TEST_F(PageOperations, DisplayWritesCostEmulatedTime) {
  auto work = FilledPage(4);
  auto other = FilledPage(6);
  struct Case {
    const char* name;
    void (*operation)(FrameBuffer& work, FrameBuffer& other);
    int64_t cost;
  };
  // The lambdas capture nothing, which lets them convert to plain function pointers; the pages
  // have to come in as parameters.
  const Case cases[] = {
      {"clear display", [](FrameBuffer&, FrameBuffer&) { ClearBuffer(DisplayPage()); }, kDisplayPageWriteNs},
      {"copy to display", [](FrameBuffer& w, FrameBuffer&) { CopyBuffer(w, DisplayPage()); }, kDisplayPageWriteNs},
      {"clear work", [](FrameBuffer& w, FrameBuffer&) { ClearBuffer(w); }, 0},
      {"copy to work", [](FrameBuffer& w, FrameBuffer& o) { CopyBuffer(o, w); }, 0},
      {"copy from display", [](FrameBuffer& w, FrameBuffer&) { CopyBuffer(DisplayPage(), w); }, 0},
  };
  for (const Case& c : cases) {
    // Only the difference counts, so time spent by earlier cases does not matter.
    const int64_t before = machine::Now();
    c.operation(*work, *other);
    EXPECT_EQ(machine::Now() - before, c.cost) << c.name;
  }
}

TEST_F(PageOperations, PictureBuffersComeClearedFromTheHeapAndGoBack) {
  const uint32_t freeBefore = FreeMemory();
  AllocatePictureBuffers();
  // The two pages take 64000 bytes each and the 64x40 gun picture 2560, so free memory must fall
  // by exactly 130560.
  EXPECT_EQ(FreeMemory(), freeBefore - 64000 - 2560 - 64000);
  EXPECT_TRUE(AllPixelsAre(WorkBuffer().pixels, kScreenBytes, 0));
  EXPECT_TRUE(AllPixelsAre(BackgroundBuffer().pixels, kScreenBytes, 0));
  EXPECT_TRUE(AllPixelsAre(GunPictureBuffer(), kGunPictureBytes, 0));
  EXPECT_NE(&WorkBuffer(), &BackgroundBuffer());
  ReleasePictureBuffers();
  EXPECT_EQ(FreeMemory(), freeBefore);
}

}  // namespace
