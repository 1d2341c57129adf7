/*
 * A constant table ties each key's script name to its make code and its two character codes, and
 * each lookup walks it from the top and returns the first row that fits. KeyByName and
 * KeyForCharacter start from text; KeyByScanCode, KeyName and CharacterCode start from a make
 * code. Pointers and names handed out refer to the table itself, so they stay valid for the whole
 * run and nobody frees them. The table does not change, so the lookups need no set-up and no order
 * of calls.
 */
#include "platform/machine/input/keyboard_layout.h"

#include <array>

namespace machine {

namespace {

// The inner braces of a row fill KeyInfo by position: make code, plain character, shifted
// character, extended, modifier. Changing the order of those fields means rewriting the rows.
struct NamedKey {
  std::string_view name;
  KeyInfo key;
};

// Set 1 make codes of the US layout; letters give lower case without shift.
// One row a line, as the table is read.
// clang-format off
constexpr std::array kKeys{
    NamedKey{"esc", {0x01, 27, 27, false, false}},
    NamedKey{"1", {0x02, '1', '!', false, false}},
    NamedKey{"2", {0x03, '2', '@', false, false}},
    NamedKey{"3", {0x04, '3', '#', false, false}},
    NamedKey{"4", {0x05, '4', '$', false, false}},
    NamedKey{"5", {0x06, '5', '%', false, false}},
    NamedKey{"6", {0x07, '6', '^', false, false}},
    NamedKey{"7", {0x08, '7', '&', false, false}},
    NamedKey{"8", {0x09, '8', '*', false, false}},
    NamedKey{"9", {0x0A, '9', '(', false, false}},
    NamedKey{"0", {0x0B, '0', ')', false, false}},
    NamedKey{"-", {0x0C, '-', '_', false, false}},
    NamedKey{"=", {0x0D, '=', '+', false, false}},
    NamedKey{"backspace", {0x0E, 8, 8, false, false}},
    NamedKey{"tab", {0x0F, 9, 0, false, false}},  // shift+tab: 0, then the scan code
    NamedKey{"q", {0x10, 'q', 'Q', false, false}},
    NamedKey{"w", {0x11, 'w', 'W', false, false}},
    NamedKey{"e", {0x12, 'e', 'E', false, false}},
    NamedKey{"r", {0x13, 'r', 'R', false, false}},
    NamedKey{"t", {0x14, 't', 'T', false, false}},
    NamedKey{"y", {0x15, 'y', 'Y', false, false}},
    NamedKey{"u", {0x16, 'u', 'U', false, false}},
    NamedKey{"i", {0x17, 'i', 'I', false, false}},
    NamedKey{"o", {0x18, 'o', 'O', false, false}},
    NamedKey{"p", {0x19, 'p', 'P', false, false}},
    NamedKey{"[", {0x1A, '[', '{', false, false}},
    NamedKey{"]", {0x1B, ']', '}', false, false}},
    NamedKey{"enter", {0x1C, 13, 13, false, false}},
    NamedKey{"a", {0x1E, 'a', 'A', false, false}},
    NamedKey{"s", {0x1F, 's', 'S', false, false}},
    NamedKey{"d", {0x20, 'd', 'D', false, false}},
    NamedKey{"f", {0x21, 'f', 'F', false, false}},
    NamedKey{"g", {0x22, 'g', 'G', false, false}},
    NamedKey{"h", {0x23, 'h', 'H', false, false}},
    NamedKey{"j", {0x24, 'j', 'J', false, false}},
    NamedKey{"k", {0x25, 'k', 'K', false, false}},
    NamedKey{"l", {0x26, 'l', 'L', false, false}},
    NamedKey{";", {0x27, ';', ':', false, false}},
    NamedKey{"'", {0x28, '\'', '"', false, false}},
    NamedKey{"`", {0x29, '`', '~', false, false}},
    NamedKey{"lshift", {kScanLeftShift, 0, 0, false, true}},
    NamedKey{"\\", {0x2B, '\\', '|', false, false}},
    NamedKey{"z", {0x2C, 'z', 'Z', false, false}},
    NamedKey{"x", {0x2D, 'x', 'X', false, false}},
    NamedKey{"c", {0x2E, 'c', 'C', false, false}},
    NamedKey{"v", {0x2F, 'v', 'V', false, false}},
    NamedKey{"b", {0x30, 'b', 'B', false, false}},
    NamedKey{"n", {0x31, 'n', 'N', false, false}},
    NamedKey{"m", {0x32, 'm', 'M', false, false}},
    NamedKey{",", {0x33, ',', '<', false, false}},
    NamedKey{".", {0x34, '.', '>', false, false}},
    NamedKey{"/", {0x35, '/', '?', false, false}},
    NamedKey{"rshift", {kScanRightShift, 0, 0, false, true}},
    NamedKey{"space", {0x39, ' ', ' ', false, false}},
    NamedKey{"f1", {0x3B, 0, 0, true, false}},
    NamedKey{"f2", {0x3C, 0, 0, true, false}},
    NamedKey{"f3", {0x3D, 0, 0, true, false}},
    NamedKey{"f4", {0x3E, 0, 0, true, false}},
    NamedKey{"f5", {0x3F, 0, 0, true, false}},
    NamedKey{"f6", {0x40, 0, 0, true, false}},
    NamedKey{"f7", {0x41, 0, 0, true, false}},
    NamedKey{"f8", {0x42, 0, 0, true, false}},
    NamedKey{"f9", {0x43, 0, 0, true, false}},
    NamedKey{"f10", {0x44, 0, 0, true, false}},
    NamedKey{"up", {0x48, 0, 0, true, false}},
    NamedKey{"left", {0x4B, 0, 0, true, false}},
    NamedKey{"right", {0x4D, 0, 0, true, false}},
    NamedKey{"down", {0x50, 0, 0, true, false}},
    NamedKey{"f11", {0x57, 0, 0, true, false}},
    NamedKey{"f12", {0x58, 0, 0, true, false}},
};
// clang-format on

}  // namespace

const KeyInfo* KeyByName(std::string_view name) {
  // "rshift" stays out of the script language; the window backend reaches
  // it by scan code.
  if (name == "rshift") return nullptr;
  for (const NamedKey& named : kKeys)
    if (named.name == name) return &named.key;
  // Reached by characters that are not themselves a row's name: "A" finds the row "a", "!" the row
  // "1". The need for shift is dropped, so the caller gets the key alone: a script's "key !" types
  // 1 unless a shift key is held.
  if (name.size() == 1) {
    bool needsShift = false;
    return KeyForCharacter(name[0], needsShift);
  }
  return nullptr;
}

// `needsShift` is written only when a key is found; on null it keeps the caller's value.
const KeyInfo* KeyForCharacter(char character, bool& needsShift) {
  const auto code = static_cast<uint8_t>(character);
  if (code < 0x20 || code > 0x7E) return nullptr;
  for (const NamedKey& named : kKeys) {
    if (named.key.extended || named.key.modifier) continue;
    // Plain before shifted: space has ' ' in both columns and so does not ask for shift.
    if (named.key.normal == code) {
      needsShift = false;
      return &named.key;
    }
    if (named.key.shifted == code) {
      needsShift = true;
      return &named.key;
    }
  }
  return nullptr;
}

std::string_view KeyName(uint8_t scanCode) {
  // The right shift gets no name because KeyByName refuses it; ScriptKeyName then writes 0x36,
  // which the script parser reads back as the same key.
  for (const NamedKey& named : kKeys)
    if (named.key.scanCode == scanCode) return named.name == "rshift" ? std::string_view() : named.name;
  return {};
}

const KeyInfo* KeyByScanCode(uint8_t scanCode) {
  for (const NamedKey& named : kKeys)
    if (named.key.scanCode == scanCode) return &named.key;
  return nullptr;
}

uint8_t CharacterCode(uint8_t scanCode, bool shift) {
  // 0x1E gives 'a' or 'A'. Shift+tab and the shift keys give 0 from their own rows, the same
  // answer as for an unknown key, so 0 does not tell whether the key is in the table.
  const KeyInfo* key = KeyByScanCode(scanCode);
  if (key == nullptr || key->extended) return 0;
  return shift ? key->shifted : key->normal;
}

}  // namespace machine
