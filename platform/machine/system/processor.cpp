// The processor and the DOS/BIOS answers of the machine profile.
#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine {

namespace {

constexpr uint32_t kAlignmentCheck = 1u << 18;
constexpr uint32_t kIdFlag = 1u << 21;
constexpr uint32_t kPowerOnFlags = 0x0202;  // interrupts on, reserved bit 1

uint32_t flags = kPowerOnFlags;

// What the flags register holds after a write of `value`: the 8086 forces
// bits 12-15 to 1, the 286 in real mode forces them to 0; from the 386 on
// bits 12-14 (IOPL, NT) keep what was written and bit 15 reads 0. Bit 1 is
// always 1, bits 3 and 5 always 0.
uint32_t Stored(uint32_t value) {
  uint32_t low = (value & 0xFFFF & ~0x0028u) | 0x0002;
  uint32_t high = 0;
  switch (internal::CurrentProfile().cpu) {
    case Cpu::k8086: low |= 0xF000; break;
    case Cpu::k286: low &= 0x0FFF; break;
    case Cpu::k386: low &= 0x7FFF; break;
    case Cpu::k486:
      low &= 0x7FFF;
      high = value & kAlignmentCheck;
      break;
    case Cpu::kCpuid:
      low &= 0x7FFF;
      high = value & (kAlignmentCheck | kIdFlag);
      break;
  }
  return high | low;
}

}  // namespace

namespace internal {

void ResetProcessor() { flags = Stored(kPowerOnFlags); }

}  // namespace internal

}  // namespace machine

using machine::internal::CurrentProfile;
using machine::internal::EnterOperation;

uint16_t ReadFlags() {
  EnterOperation();
  return static_cast<uint16_t>(machine::flags);
}

void WriteFlags(uint16_t value) {
  EnterOperation();
  // POPF leaves the upper half of EFLAGS alone.
  machine::flags = machine::Stored((machine::flags & 0xFFFF0000u) | value);
}

// The 8086 and 286 have no 32-bit flags: the game asks only from the 386
// on; they answer with the 16-bit register.
uint32_t ReadEflags() {
  EnterOperation();
  return machine::flags;
}

void WriteEflags(uint32_t value) {
  EnterOperation();
  machine::flags = machine::Stored(value);
}

CpuidResult Cpuid(uint32_t leaf) {
  EnterOperation();
  const machine::Profile& profile = CurrentProfile();
  // Without the instruction there is nothing to answer.
  if (profile.cpu != machine::Cpu::kCpuid) return CpuidResult{0, 0, 0, 0};
  // Above the highest basic leaf, Intel processors answer with that leaf.
  if (leaf > profile.maxLeaf && leaf < 0x80000000u) leaf = profile.maxLeaf;
  if (leaf == 0) {
    // "GenuineIntel" in EBX, EDX, ECX.
    return CpuidResult{profile.maxLeaf, 0x756E6547, 0x6C65746E, 0x49656E69};
  }
  if (leaf == 1) {
    constexpr uint32_t kModel = 1, kStepping = 0, kFpu = 1;
    return CpuidResult{static_cast<uint32_t>(profile.family & 0x0F) << 8 | kModel << 4 | kStepping, 0, 0, kFpu};
  }
  return CpuidResult{0, 0, 0, 0};
}

uint8_t WindowsInstallationCheck() {
  EnterOperation();
  return CurrentProfile().windows;
}

uint8_t DosMajorVersion() {
  EnterOperation();
  return CurrentProfile().dos;
}

uint8_t VideoRefreshControl() {
  EnterOperation();
  // A VGA BIOS acknowledges with 12h; older ones leave AL as it was, 0.
  return CurrentProfile().vga ? 0x12 : 0x00;
}
