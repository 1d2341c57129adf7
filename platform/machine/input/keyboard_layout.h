// The US keyboard in scan code set 1: what each key sends to port 60h and
// which BIOS character code it puts into the keyboard buffer.
#pragma once

#include <cstdint>
#include <string_view>

namespace machine {

struct KeyInfo {
  uint8_t scanCode;  // make code, without the E0 prefix of extended keys
  uint8_t normal;    // BIOS character code without shift; 0 for none
  uint8_t shifted;   // with shift held
  bool extended;     // arrows and F keys: character code 0
  bool modifier;     // shift: changes later keys, enters nothing in the buffer
};

constexpr uint8_t kScanLeftShift = 0x2A;
constexpr uint8_t kScanRightShift = 0x36;

// By the names of the input scripts ("a", "enter", "f5", "lshift", ...), and
// by any single printable ASCII character, which names the key that types
// it. Null for an unknown name.
const KeyInfo* KeyByName(std::string_view name);

// The key that types printable ASCII `character`, and whether shift is
// needed for it. Null when no key types it.
const KeyInfo* KeyForCharacter(char character, bool& needsShift);

// The script name of the key with make code `scanCode`; empty for a key
// the scripts name by its code.
std::string_view KeyName(uint8_t scanCode);

// By make code. Null for a key outside the table.
const KeyInfo* KeyByScanCode(uint8_t scanCode);

// The BIOS character code a press of `scanCode` gives with shift held or
// not: 0 for extended keys and keys outside the table.
uint8_t CharacterCode(uint8_t scanCode, bool shift);

}  // namespace machine
