/*
 * Turns a browser's name for a key position into a PC scan code with the group the key belongs to,
 * from one constant table searched by name. The small builders fill in the group, so each row
 * states just what differs. PageInput::OnKey asks here for each key event, then uses the group and
 * the modifiers held to settle which character goes with the scan code.
 */
#include "platform/web/dom_keys.h"

#include <cstdint>

namespace web {

namespace {

using machine::KeyGroup;
using machine::PcKey;

struct Entry {
  std::string_view code;
  PcKey key;
};

// OnKey lets the player's layout replace the character of this group alone, so a letter's row
// follows the position and not what is printed on the key.
constexpr PcKey Main(uint8_t scan) { return PcKey{scan, KeyGroup::kMain}; }
constexpr PcKey Function(uint8_t scan) { return PcKey{scan, KeyGroup::kFunction}; }
constexpr PcKey Modifier(uint8_t scan) { return PcKey{scan, KeyGroup::kModifier}; }
// The digits and the point leave `alwaysTypes` false; the four operators and Enter set it.
constexpr PcKey Keypad(uint8_t scan, uint8_t character, bool alwaysTypes = false) {
  return PcKey{scan, KeyGroup::kKeypad, character, alwaysTypes};
}

// Names are unique but scan codes are not: ArrowUp and Numpad8 both give 0x48, and only the group
// and the character '8' tell them apart. Both Ctrl keys give 0x1D, and Backslash and IntlBackslash
// both give 0x2B.
constexpr Entry kKeys[] = {
    {"Escape", Main(0x01)},
    {"Digit1", Main(0x02)},
    {"Digit2", Main(0x03)},
    {"Digit3", Main(0x04)},
    {"Digit4", Main(0x05)},
    {"Digit5", Main(0x06)},
    {"Digit6", Main(0x07)},
    {"Digit7", Main(0x08)},
    {"Digit8", Main(0x09)},
    {"Digit9", Main(0x0A)},
    {"Digit0", Main(0x0B)},
    {"Minus", Main(0x0C)},
    {"Equal", Main(0x0D)},
    {"Backspace", Main(0x0E)},
    {"Tab", Main(0x0F)},
    {"KeyQ", Main(0x10)},
    {"KeyW", Main(0x11)},
    {"KeyE", Main(0x12)},
    {"KeyR", Main(0x13)},
    {"KeyT", Main(0x14)},
    {"KeyY", Main(0x15)},
    {"KeyU", Main(0x16)},
    {"KeyI", Main(0x17)},
    {"KeyO", Main(0x18)},
    {"KeyP", Main(0x19)},
    {"BracketLeft", Main(0x1A)},
    {"BracketRight", Main(0x1B)},
    {"Enter", Main(0x1C)},
    {"KeyA", Main(0x1E)},
    {"KeyS", Main(0x1F)},
    {"KeyD", Main(0x20)},
    {"KeyF", Main(0x21)},
    {"KeyG", Main(0x22)},
    {"KeyH", Main(0x23)},
    {"KeyJ", Main(0x24)},
    {"KeyK", Main(0x25)},
    {"KeyL", Main(0x26)},
    {"Semicolon", Main(0x27)},
    {"Quote", Main(0x28)},
    {"Backquote", Main(0x29)},
    {"Backslash", Main(0x2B)},
    {"IntlBackslash", Main(0x2B)},
    {"KeyZ", Main(0x2C)},
    {"KeyX", Main(0x2D)},
    {"KeyC", Main(0x2E)},
    {"KeyV", Main(0x2F)},
    {"KeyB", Main(0x30)},
    {"KeyN", Main(0x31)},
    {"KeyM", Main(0x32)},
    {"Comma", Main(0x33)},
    {"Period", Main(0x34)},
    {"Slash", Main(0x35)},
    {"Space", Main(0x39)},

    {"ControlLeft", Modifier(0x1D)},
    {"ControlRight", Modifier(0x1D)},
    {"ShiftLeft", Modifier(machine::kScanLeftShift)},
    {"ShiftRight", Modifier(machine::kScanRightShift)},
    {"AltLeft", Modifier(0x38)},
    {"AltRight", Modifier(0x38)},
    {"CapsLock", Modifier(0x3A)},
    {"NumLock", Modifier(0x45)},
    {"ScrollLock", Modifier(0x46)},

    {"F1", Function(0x3B)},
    {"F2", Function(0x3C)},
    {"F3", Function(0x3D)},
    {"F4", Function(0x3E)},
    {"F6", Function(0x40)},
    {"F7", Function(0x41)},
    {"F8", Function(0x42)},
    {"F9", Function(0x43)},
    {"F10", Function(0x44)},
    {"Home", Function(0x47)},
    {"ArrowUp", Function(0x48)},
    {"PageUp", Function(0x49)},
    {"ArrowLeft", Function(0x4B)},
    {"ArrowRight", Function(0x4D)},
    {"End", Function(0x4F)},
    {"ArrowDown", Function(0x50)},
    {"PageDown", Function(0x51)},
    {"Insert", Function(0x52)},
    {"Delete", Function(0x53)},

    {"Numpad7", Keypad(0x47, '7')},
    {"Numpad8", Keypad(0x48, '8')},
    {"Numpad9", Keypad(0x49, '9')},
    {"Numpad4", Keypad(0x4B, '4')},
    {"Numpad5", Keypad(0x4C, '5')},
    {"Numpad6", Keypad(0x4D, '6')},
    {"Numpad1", Keypad(0x4F, '1')},
    {"Numpad2", Keypad(0x50, '2')},
    {"Numpad3", Keypad(0x51, '3')},
    {"Numpad0", Keypad(0x52, '0')},
    {"NumpadDecimal", Keypad(0x53, '.')},
    {"NumpadSubtract", Keypad(0x4A, '-', true)},
    {"NumpadAdd", Keypad(0x4E, '+', true)},
    {"NumpadMultiply", Keypad(0x37, '*', true)},
    {"NumpadDivide", Keypad(0x35, '/', true)},
    {"NumpadEnter", Keypad(0x1C, 13, true)},
};

}  // namespace

// The match is exact, case included, and an empty name finds nothing.
std::optional<machine::PcKey> PcKeyForCode(std::string_view code) {
  for (const Entry& entry : kKeys)
    if (entry.code == code) return entry.key;
  // No row is an ordinary result: for F5, OnKey sees a key text of two plain characters, queues
  // nothing and returns false, which leaves the key to the browser.
  return std::nullopt;
}

}  // namespace web
