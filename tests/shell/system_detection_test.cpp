/*
 * Checks the processor, Windows, OS/2 and VGA detection against emulated machines. Each case fills
 * a machine::Profile, starts a machine from it with no input, and only then asks the detection
 * functions, whose answer must follow that profile. The processor tests run
 * DetermineBaseProcessorClass after every start, so the stored class belongs to the machine at
 * hand.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "shell/system_detection.h"
#include "tests/support/machine_fixture.h"

namespace {

struct ProcessorCase {
  const char* name;
  machine::Profile profile;
  uint8_t processorClass;
};

// Family 6 stays in the profile for the older processors too: WithCpu(Cpu::k386) still carries it,
// yet class 3 is expected.
machine::Profile WithCpu(machine::Cpu cpu, uint8_t family = 6, uint32_t maxLeaf = 1) {
  machine::Profile profile;
  profile.cpu = cpu;
  profile.family = family;
  profile.maxLeaf = maxLeaf;
  return profile;
}

TEST(ProcessorClass, FollowsTheFlagsAlignmentCheckIdAndCpuidTests) {
  using machine::Cpu;
  // With leaf 0 as the highest, family 6 must not be used and the answer falls back to 4.
  const ProcessorCase cases[] = {
      {"8086", WithCpu(Cpu::k8086), 0},
      {"286", WithCpu(Cpu::k286), 1},
      {"386", WithCpu(Cpu::k386), 3},
      {"486 without ID flag", WithCpu(Cpu::k486), 4},
      {"CPUID with leaf 0 only", WithCpu(Cpu::kCpuid, 6, 0), 4},
      {"CPUID family 4", WithCpu(Cpu::kCpuid, 4), 4},
      {"CPUID family 5", WithCpu(Cpu::kCpuid, 5), 5},
      {"CPUID family 6", WithCpu(Cpu::kCpuid, 6), 6},
      {"CPUID family 15", WithCpu(Cpu::kCpuid, 15, 2), 15},
  };
  for (const ProcessorCase& c : cases) {
    vurotest::StartMachine({}, c.profile);
    DetermineBaseProcessorClass();
    EXPECT_EQ(ProcessorClass(), c.processorClass) << c.name;
    // The second call answers from the stored class.
    EXPECT_EQ(ProcessorClass(), c.processorClass) << c.name << ", second call";
  }
}

TEST(ProcessorClass, FlagsTestLeavesTheFlagsAsTheyWere) {
  using machine::Cpu;
  for (Cpu cpu : {Cpu::k8086, Cpu::k286, Cpu::k386, Cpu::kCpuid}) {
    vurotest::StartMachine({}, WithCpu(cpu));
    const uint16_t before = ReadFlags();
    DetermineBaseProcessorClass();
    EXPECT_EQ(ReadFlags(), before) << static_cast<int>(cpu);
  }
}

TEST(WindowsRunning, FalseOnlyForAlZeroAnd80h) {
  const struct {
    uint8_t al;
    bool running;
  } cases[] = {{0x00, false}, {0x80, false}, {0x01, true}, {0xFF, true},
               {0x03, true},  {0x04, true},  {0x7F, true}, {0x81, true}};
  // 81h and FFh have the top bit set like 80h but must answer true, so testing that bit alone
  // would fail.
  for (const auto& c : cases) {
    machine::Profile profile;
    profile.windows = c.al;
    vurotest::StartMachine({}, profile);
    EXPECT_EQ(WindowsRunning(), c.running) << "AL " << static_cast<int>(c.al);
  }
}

TEST(Os2Running, TrueAboveDosMajorTen) {
  const struct {
    uint8_t major;
    bool os2;
  } cases[] = {{3, false}, {6, false}, {10, false}, {11, true}, {20, true}, {255, true}};
  // 10 and 11 stand on either side of the limit, and 255 would fail if the byte were taken as
  // signed.
  for (const auto& c : cases) {
    machine::Profile profile;
    profile.dos = c.major;
    vurotest::StartMachine({}, profile);
    EXPECT_EQ(Os2Running(), c.os2) << "DOS " << static_cast<int>(c.major);
  }
}

TEST(VgaPresent, FollowsTheBiosAcknowledgement) {
  for (bool vga : {true, false}) {
    machine::Profile profile;
    profile.vga = vga;
    vurotest::StartMachine({}, profile);
    EXPECT_EQ(VgaPresent(), vga);
  }
}

}  // namespace
