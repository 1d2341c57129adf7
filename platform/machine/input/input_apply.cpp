// Apply: an input event reaches the emulated PC, whichever backend or
// script it came from.
#include <string>

#include "platform/machine/input/input_event.h"
#include "platform/machine/input/keyboard_layout.h"
#include "platform/machine/machine_internal.h"
#include "platform/machine/replay/script_language.h"

namespace machine {

using Kind = InputEvent::Kind;

bool Apply(const InputEvent& event) {
  switch (event.kind) {
    case Kind::kPress: {
      // Shift enters nothing into the BIOS buffer; its effect on the
      // character codes is already in the events.
      const KeyInfo* key = KeyByScanCode(event.scanCode);
      if (!event.charGiven && key != nullptr && key->modifier) KeyLatch(event.scanCode);
      else
        KeyPress(event.scanCode, event.charCode);
      return true;
    }
    case Kind::kLatch: KeyLatch(event.scanCode); return true;
    case Kind::kRelease: KeyRelease(event.scanCode); return true;
    case Kind::kTyped: KeyTyped(event.charCode); return true;
    case Kind::kMoveTo: MouseMoveTo(event.x, event.y); return true;
    case Kind::kMotion: MouseMotion(event.dx, event.dy); return true;
    case Kind::kButton: MouseButton(event.button, event.down); return true;
    case Kind::kClose:
      internal::RecordInput(ScriptLine(event));
      RequestClose();
      return true;
    case Kind::kShot:
    case Kind::kScreenshot:
    case Kind::kCapture: break;
  }
  return false;
}

}  // namespace machine
