// A PC key as every backend feeds it in: its make code, its kind, and the
// BIOS character code a press of it buffers with the modifiers held.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/machine/input/keyboard_layout.h"

namespace machine {

enum class KeyGroup : uint8_t {
  kMain,      // typing keys: character from the US layout, shift and caps lock
  kFunction,  // F keys, the grey cursor block: character 0, then the scan code
  kKeypad,    // number pad: digits with num lock, cursor keys without
  kModifier,  // shift, ctrl, alt, the locks: port 60h only, nothing buffered
};

struct PcKey {
  uint8_t scanCode;  // set-1 make code, without the E0 prefix
  KeyGroup group;
  uint8_t keypadCharacter = 0;     // kKeypad: the character with num lock
  bool keypadAlwaysTypes = false;  // kKeypad operators type with num lock off too
};

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool capsLock = false;
  bool numLock = false;
};

// The BIOS character code a press puts into the keyboard buffer, as the
// PC's keyboard interrupt makes it: letters follow shift xor caps lock; ctrl
// with a letter gives 1..26; alt combinations and the F and cursor keys give
// 0 (then the scan code). Nothing for keys that only change the state and
// for combinations the BIOS ignores: their make code reaches port 60h only.
inline std::optional<uint8_t> BiosCharacterFor(const PcKey& key, KeyModifiers held) {
  switch (key.group) {
    case KeyGroup::kModifier: return std::nullopt;
    case KeyGroup::kFunction: return 0;
    case KeyGroup::kKeypad:
      if (held.alt) return 0;
      if (key.keypadAlwaysTypes) return key.keypadCharacter;
      return held.numLock != held.shift ? key.keypadCharacter : 0;
    case KeyGroup::kMain: break;
  }
  if (held.alt) return 0;
  const uint8_t plain = machine::CharacterCode(key.scanCode, false);
  const bool letter = plain >= 'a' && plain <= 'z';
  if (held.ctrl) {
    if (letter) return static_cast<uint8_t>(plain - 'a' + 1);
    switch (plain) {
      case 13: return uint8_t{10};
      case 8: return uint8_t{127};
      case 27:
      case '[': return uint8_t{27};
      case '\\': return uint8_t{28};
      case ']': return uint8_t{29};
      case '6': return uint8_t{30};
      case '-': return uint8_t{31};
      default: return std::nullopt;  // the BIOS ignores the other ctrl keys
    }
  }
  const bool upper = letter ? held.shift != held.capsLock : held.shift;
  return machine::CharacterCode(key.scanCode, upper);
}

}  // namespace machine
