// Heap accounting, and the processor and DOS/BIOS answers of each profile.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "tests/platform/machine_fake_backend.h"

namespace {

using machinetest::FakeBackend;
using machinetest::PowerOn;

// The other profile fields keep their defaults, so a heap test built on this varies the memory
// size alone.
machine::Profile WithMemory(uint32_t memory) {
  machine::Profile profile;
  profile.memory = memory;
  return profile;
}

TEST(Heap, EveryBlockTakesItsSizeRoundedUpTo16) {
  FakeBackend backend;
  PowerOn(backend, WithMemory(600000));
  EXPECT_EQ(FreeMemory(), 600000u);
  struct Case {
    uint32_t size, takes;
  };
  // Running total of what should be left. The first three blocks take 16 each and bring 600000 to
  // 599952, the 17-byte block takes 32 and leaves 599920, and the zero-size block leaves that
  // unchanged. 1001 rounds to 1008, the next multiple of 16.
  uint32_t expected = 600000;
  std::vector<std::pair<void*, uint32_t>> blocks;
  for (Case c : {Case{1, 16}, Case{15, 16}, Case{16, 16}, Case{17, 32}, Case{0, 0}, Case{64000, 64000},
                 Case{2560, 2560}, Case{1001, 1008}}) {
    void* block = AllocateBlock(c.size);
    // A request for zero bytes must also give a pointer that is not null, although it takes
    // nothing from the heap.
    ASSERT_NE(block, nullptr);
    expected -= c.takes;
    EXPECT_EQ(FreeMemory(), expected) << c.size;
    // The size asked for is kept, not the rounded one, because a release has to name the same size
    // as its allocation.
    blocks.emplace_back(block, c.size);
  }
  for (auto [block, size] : blocks) ReleaseBlock(block, size);
  EXPECT_EQ(FreeMemory(), 600000u);
}

// The heap size need not be a multiple of 16: 90 rounds up to 96, and 100 - 96 leaves a rest of 4
// that still counts as free.
TEST(Heap, TheLastBytesCanBeTaken) {
  FakeBackend backend;
  PowerOn(backend, WithMemory(100));
  void* block = AllocateBlock(90);  // takes 96
  EXPECT_EQ(FreeMemory(), 4u);
  ReleaseBlock(block, 90);
  EXPECT_EQ(FreeMemory(), 100u);
}

using HeapDeathTest = testing::Test;

TEST_F(HeapDeathTest, ARequestBeyondTheHeapIsRuntimeError203) {
  FakeBackend backend;
  PowerOn(backend, WithMemory(100));
  AllocateBlock(90);
  // 4 bytes are left, but one byte takes 16.
  EXPECT_EXIT(AllocateBlock(1), testing::ExitedWithCode(203), "");
  // Rounding this size up in 32 bits would wrap to 0 and pass for an empty request, so the limit
  // has to hold for the unrounded size too.
  EXPECT_EXIT(AllocateBlock(UINT32_MAX), testing::ExitedWithCode(203), "");
}

TEST_F(HeapDeathTest, ReleasingWhatWasNotAllocatedIsInvalidPointer) {
  FakeBackend backend;
  PowerOn(backend);
  void* block = AllocateBlock(100);
  int local = 0;
  // EXPECT_EXIT runs its statement in a child process, so the failed releases here leave the
  // parent's heap as it was and the block can still be released properly below.
  EXPECT_EXIT(ReleaseBlock(&local, 4), testing::ExitedWithCode(204), "");
  EXPECT_EXIT(ReleaseBlock(block, 200), testing::ExitedWithCode(204), "");  // wrong size
  ReleaseBlock(block, 100);
  EXPECT_EXIT(ReleaseBlock(block, 100), testing::ExitedWithCode(204), "");  // twice
}

TEST(Heap, BlocksOfAnEarlierPowerOnCanStillBeReleased) {
  FakeBackend backend;
  PowerOn(backend);
  void* block = AllocateBlock(64000);
  PowerOn(backend);
  EXPECT_EQ(FreeMemory(), 600000u);
  // The second power-on already reset the count to 600000. The old block must be accepted without
  // being credited again, or the total would read 664000.
  ReleaseBlock(block, 64000);
  EXPECT_EQ(FreeMemory(), 600000u);
}

TEST(Heap, HeldBlocksAreFreedForTheNextRun) {
  FakeBackend backend;
  PowerOn(backend);
  AllocateBlock(64000);
  PowerOn(backend);
  AllocateBlock(2560);
  // One block dates from the earlier power-on and one from the current run, which has 597440 bytes
  // free at this point. The call has to bring the count back to the full heap.
  machine::ReleaseHeldBlocks();
  EXPECT_EQ(FreeMemory(), 600000u);
}

// The processor as the FLAGS/EFLAGS tests see it.
struct CpuCase {
  machine::Cpu cpu;
  uint16_t highAfterClearing;  // bits 12-15 read back after writing them 0
  uint16_t highAfterSetting;   // ... after writing them 1
  // Whether a flipped EFLAGS bit 18 (alignment check) or bit 21 (ID) reads back flipped; programs
  // tell a 386, a 486 and a processor with CPUID apart this way.
  bool alignmentCheckChanges, idChanges;
};

class ProcessorTest : public testing::TestWithParam<CpuCase> {};

TEST_P(ProcessorTest, FlagsBehaveLikeTheProcessor) {
  const CpuCase& c = GetParam();
  FakeBackend backend;
  machine::Profile profile;
  profile.cpu = c.cpu;
  PowerOn(backend, profile);
  // The starting value serves as the base for both writes, so only bits 12-15 differ between them,
  // and it is put back before the later checks.
  uint16_t flags = ReadFlags();
  WriteFlags(flags & 0x0FFF);
  EXPECT_EQ(ReadFlags() & 0xF000, c.highAfterClearing);
  WriteFlags(flags | 0xF000);
  EXPECT_EQ(ReadFlags() & 0xF000, c.highAfterSetting);
  WriteFlags(flags);
  EXPECT_EQ(ReadFlags() & 0x0002, 0x0002);                                  // reserved bit 1 always reads 1
  if (c.cpu == machine::Cpu::k8086 || c.cpu == machine::Cpu::k286) return;  // no EFLAGS
  for (uint32_t bit : {1u << 18, 1u << 21}) {
    uint32_t before = ReadEflags();
    WriteEflags(before ^ bit);
    // XOR with the earlier value leaves just the bits that differ, and the mask picks the one
    // under test. A processor lacking the bit ignores the write, which gives false.
    bool changed = ((ReadEflags() ^ before) & bit) != 0;
    EXPECT_EQ(changed, bit == (1u << 18) ? c.alignmentCheckChanges : c.idChanges) << bit;
    WriteEflags(before);
    EXPECT_EQ(ReadEflags(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessorTest,
                         testing::Values(CpuCase{machine::Cpu::k8086, 0xF000, 0xF000, false, false},
                                         CpuCase{machine::Cpu::k286, 0x0000, 0x0000, false, false},
                                         // 386 on: IOPL and NT keep what was written, bit 15 reads 0.
                                         CpuCase{machine::Cpu::k386, 0x0000, 0x7000, false, false},
                                         CpuCase{machine::Cpu::k486, 0x0000, 0x7000, true, false},
                                         CpuCase{machine::Cpu::kCpuid, 0x0000, 0x7000, true, true}));

TEST(Processor, CpuidReportsMaxLeafVendorAndFamily) {
  FakeBackend backend;
  machine::Profile profile;
  profile.cpu = machine::Cpu::kCpuid;
  profile.maxLeaf = 2;
  profile.family = 5;
  PowerOn(backend, profile);
  CpuidResult leaf0 = Cpuid(0);
  EXPECT_EQ(leaf0.eax, 2u);
  // Twelve characters and a terminating zero. CPUID returns the vendor text in the order EBX, EDX,
  // ECX, hence the copies out of register order.
  char vendor[13] = {};
  std::memcpy(vendor, &leaf0.ebx, 4);
  std::memcpy(vendor + 4, &leaf0.edx, 4);
  std::memcpy(vendor + 8, &leaf0.ecx, 4);
  EXPECT_STREQ(vendor, "GenuineIntel");
  EXPECT_EQ((Cpuid(1).eax >> 8) & 0x0F, 5u);
  // The family sits in bits 8-11 of EAX, so 15 is the largest value the field can hold. A changed
  // profile is powered on again before it is read.
  for (int family : {4, 6, 15}) {
    profile.family = static_cast<uint8_t>(family);
    PowerOn(backend, profile);
    EXPECT_EQ((Cpuid(1).eax >> 8) & 0x0F, static_cast<uint32_t>(family));
  }
  profile.maxLeaf = 0;
  PowerOn(backend, profile);
  EXPECT_EQ(Cpuid(0).eax, 0u);
}

TEST(Processor, DosAndBiosAnswersComeFromTheProfile) {
  FakeBackend backend;
  machine::Profile profile;
  PowerOn(backend, profile);
  EXPECT_EQ(WindowsInstallationCheck(), 0);
  EXPECT_EQ(DosMajorVersion(), 6);
  EXPECT_EQ(VideoRefreshControl(), 0x12);
  profile.windows = 0x80;
  profile.dos = 20;
  profile.vga = false;
  PowerOn(backend, profile);
  EXPECT_EQ(WindowsInstallationCheck(), 0x80);
  EXPECT_EQ(DosMajorVersion(), 20);
  EXPECT_EQ(VideoRefreshControl(), 0);  // an EGA BIOS leaves AL alone
}

}  // namespace
