// The keyboard controller's data port and the BIOS keyboard buffer.
#include <array>
#include <cstdio>
#include <string>

#include "platform/machine/replay/recorder.h"
#include "platform/machine/replay/script_language.h"

#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine {

namespace {

// The BIOS ring has 16 slots of which one always stays free: 15 keys.
constexpr int kBufferKeys = 15;

struct Key {
  uint8_t charCode, scanCode;
};

std::array<Key, kBufferKeys> buffer{};
int head = 0;
int count = 0;
uint8_t portByte = 0;      // port 60h
int pendingScanCode = -1;  // the second half of an extended key for ReadKey

}  // namespace

void KeyPress(uint8_t scanCode, uint8_t charCode) {
  if (Recording()) internal::RecordInput(ScriptLine(InputEvent::Press(scanCode, charCode)));
  portByte = scanCode;
  if (count == kBufferKeys) return;  // the BIOS beeps and drops it
  buffer[(head + count) % kBufferKeys] = Key{charCode, scanCode};
  ++count;
}

void KeyTyped(uint8_t charCode) {
  if (Recording()) internal::RecordInput(ScriptLine(InputEvent::Typed(charCode)));
  if (count == kBufferKeys) return;
  buffer[(head + count) % kBufferKeys] = Key{charCode, 0};
  ++count;
}

void KeyRelease(uint8_t scanCode) {
  if (Recording()) internal::RecordInput(ScriptLine(InputEvent::Release(scanCode)));
  portByte = static_cast<uint8_t>(scanCode | 0x80);
}

void KeyLatch(uint8_t scanCode) {
  if (Recording()) internal::RecordInput(ScriptLine(InputEvent::Latch(scanCode)));
  portByte = scanCode;
}

int KeysBuffered() { return count; }

namespace internal {

void ResetKeyboard() {
  head = 0;
  count = 0;
  portByte = 0;
  pendingScanCode = -1;
}

}  // namespace internal

}  // namespace machine

uint8_t ReadKey() {
  machine::internal::EnterOperation();
  if (machine::pendingScanCode >= 0) {
    uint8_t scan = static_cast<uint8_t>(machine::pendingScanCode);
    machine::pendingScanCode = -1;
    return scan;
  }
  while (machine::count == 0) {
    machine::Backend* backend = machine::CurrentBackend();
    if (backend == nullptr) {
      // No backend, no keyboard: the key can never come (like a spent script).
      std::fputs("vuro: ReadKey without a backend to deliver keys\n", stderr);
      Halt(124);
    }
    backend->WaitForKey();
    machine::internal::EnterOperation();
  }
  machine::Key key = machine::buffer[machine::head];
  machine::head = (machine::head + 1) % machine::kBufferKeys;
  --machine::count;
  if (key.charCode == 0) machine::pendingScanCode = key.scanCode;
  return key.charCode;
}

void TypingWanted(bool wanted) {
  if (machine::Backend* backend = machine::CurrentBackend()) backend->TypingWanted(wanted);
}

uint8_t ReadScanCode() {
  machine::internal::EnterOperation();
  machine::internal::PollBackend();
  return machine::portByte;
}
