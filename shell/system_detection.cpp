#include "shell/system_detection.h"

#include "platform/platform.h"

namespace {

constexpr uint8_t kClass8086 = 0;
constexpr uint8_t kClass286 = 1;
constexpr uint8_t kClass386OrLater = 2;  // until ProcessorClass refines it
constexpr uint8_t kClass386 = 3;
constexpr uint8_t kClass486 = 4;

constexpr uint16_t kFlagsHighNibble = 0xF000;  // bits 12..15
constexpr uint32_t kAlignmentCheck = 0x40000;  // EFLAGS bit 18
constexpr uint32_t kIdFlag = 0x200000;         // EFLAGS bit 21

constexpr uint8_t kWindowsAbsent = 0x00;
constexpr uint8_t kWindowsAbsentToo = 0x80;
constexpr uint8_t kVgaAcknowledge = 0x12;
constexpr uint8_t kHighestPlainDosMajor = 10;  // OS/2 boxes report 10 and more

uint8_t processorClass = kClass386OrLater;

// Writes `flags` and tells which of bits 12..15 read back.
uint16_t HighNibbleAfterWriting(uint16_t flags) {
  WriteFlags(flags);
  return ReadFlags() & kFlagsHighNibble;
}

// True when the EFLAGS bit can be changed.
bool EflagsBitToggles(uint32_t bit) {
  const uint32_t original = ReadEflags();
  WriteEflags(original ^ bit);
  const bool toggled = ((ReadEflags() ^ original) & bit) != 0;
  WriteEflags(original);
  return toggled;
}

}  // namespace

void DetermineBaseProcessorClass() {
  // An 8086 keeps bits 12..15 set; a 286 in real mode keeps them clear.
  const uint16_t original = ReadFlags();
  if (HighNibbleAfterWriting(original & ~kFlagsHighNibble) == kFlagsHighNibble) {
    processorClass = kClass8086;
  } else if (HighNibbleAfterWriting(original | kFlagsHighNibble) == 0) {
    processorClass = kClass286;
  } else {
    processorClass = kClass386OrLater;
  }
  WriteFlags(original);
}

uint8_t ProcessorClass() {
  if (processorClass != kClass386OrLater) return processorClass;
  processorClass = kClass386;
  // The real test first aligns the stack to 4 so that setting AC cannot
  // fault; the emulated stack is never misaligned.
  if (!EflagsBitToggles(kAlignmentCheck)) return processorClass;
  processorClass = kClass486;
  if (!EflagsBitToggles(kIdFlag)) return processorClass;
  if (Cpuid(0).eax < 1) return processorClass;
  processorClass = static_cast<uint8_t>((Cpuid(1).eax >> 8) & 0x0F);
  return processorClass;
}

bool WindowsRunning() {
  const uint8_t al = WindowsInstallationCheck();
  return al != kWindowsAbsent && al != kWindowsAbsentToo;
}

bool Os2Running() { return DosMajorVersion() > kHighestPlainDosMajor; }

bool VgaPresent() { return VideoRefreshControl() == kVgaAcknowledge; }
