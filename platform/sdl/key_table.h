// Host keys as a PC keyboard sends them: SDL scan codes (USB usage codes,
// independent of the host's layout) to set-1 make codes, and the BIOS
// character code each press puts into the keyboard buffer, US layout.
#pragma once

#include <SDL2/SDL_scancode.h>

#include <cstdint>
#include <optional>

#include "platform/machine/input/pc_keys.h"

namespace sdl {

using machine::BiosCharacterFor;
using machine::KeyGroup;
using machine::KeyModifiers;
using machine::PcKey;

// The PC key behind a host key; nothing for keys a PC keyboard lacks.
// Print Screen and Pause are left out: the window keeps Print Screen for
// screenshots, and Pause sends no make code the game could read.
inline std::optional<PcKey> PcKeyFor(SDL_Scancode code) {
  // SDL numbers the letters in one unbroken alphabetical run, so a single range test covers them
  // and the distance from A, 0 to 25, serves as an index.
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
    // Set-1 codes follow the rows of the keyboard, not the alphabet, so letters need a table where
    // digits get by with an offset. Entries must stay in A to Z order: Q is index 16 and gives
    // 0x10, its right-hand neighbour W is index 22 and gives 0x11.
    static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    return PcKey{kLetters[code - SDL_SCANCODE_A], KeyGroup::kMain};
  }
  // Both numberings put 0 after 9, so one offset serves all ten: 1 gives 0x02, and 0, nine places
  // on, gives 0x0B.
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0)  // 1..9, then 0
    return PcKey{static_cast<uint8_t>(0x02 + (code - SDL_SCANCODE_1)), KeyGroup::kMain};
  // The run ends at F10, 0x3B + 9 = 0x44. One step further would give 0x45, which is Num Lock, so
  // F11 and F12 have cases of their own below.
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10)
    return PcKey{static_cast<uint8_t>(0x3B + (code - SDL_SCANCODE_F1)), KeyGroup::kFunction};
  switch (code) {
    case SDL_SCANCODE_ESCAPE: return PcKey{0x01, KeyGroup::kMain};
    case SDL_SCANCODE_MINUS: return PcKey{0x0C, KeyGroup::kMain};
    case SDL_SCANCODE_EQUALS: return PcKey{0x0D, KeyGroup::kMain};
    case SDL_SCANCODE_BACKSPACE: return PcKey{0x0E, KeyGroup::kMain};
    case SDL_SCANCODE_TAB: return PcKey{0x0F, KeyGroup::kMain};
    case SDL_SCANCODE_LEFTBRACKET: return PcKey{0x1A, KeyGroup::kMain};
    case SDL_SCANCODE_RIGHTBRACKET: return PcKey{0x1B, KeyGroup::kMain};
    case SDL_SCANCODE_RETURN: return PcKey{0x1C, KeyGroup::kMain};
    case SDL_SCANCODE_SEMICOLON: return PcKey{0x27, KeyGroup::kMain};
    case SDL_SCANCODE_APOSTROPHE: return PcKey{0x28, KeyGroup::kMain};
    case SDL_SCANCODE_GRAVE: return PcKey{0x29, KeyGroup::kMain};
    case SDL_SCANCODE_BACKSLASH: return PcKey{0x2B, KeyGroup::kMain};
    // Shares its make code with the backslash key, so from the code alone the two can't be told
    // apart.
    case SDL_SCANCODE_NONUSHASH: return PcKey{0x2B, KeyGroup::kMain};
    case SDL_SCANCODE_COMMA: return PcKey{0x33, KeyGroup::kMain};
    case SDL_SCANCODE_PERIOD: return PcKey{0x34, KeyGroup::kMain};
    case SDL_SCANCODE_SLASH: return PcKey{0x35, KeyGroup::kMain};
    case SDL_SCANCODE_SPACE: return PcKey{0x39, KeyGroup::kMain};
    // The 102nd key of European boards is \ and | on a US PC as well.
    case SDL_SCANCODE_NONUSBACKSLASH: return PcKey{0x2B, KeyGroup::kMain};

    // Left and right Ctrl give the same result, as do both Alts; only the Shifts have a code for
    // each side.
    case SDL_SCANCODE_LCTRL: return PcKey{0x1D, KeyGroup::kModifier};
    case SDL_SCANCODE_RCTRL: return PcKey{0x1D, KeyGroup::kModifier};
    case SDL_SCANCODE_LSHIFT: return PcKey{machine::kScanLeftShift, KeyGroup::kModifier};
    case SDL_SCANCODE_RSHIFT: return PcKey{machine::kScanRightShift, KeyGroup::kModifier};
    case SDL_SCANCODE_LALT: return PcKey{0x38, KeyGroup::kModifier};
    case SDL_SCANCODE_RALT: return PcKey{0x38, KeyGroup::kModifier};
    // The locks are grouped with Shift and Ctrl because they too put no character into the
    // keyboard buffer.
    case SDL_SCANCODE_CAPSLOCK: return PcKey{0x3A, KeyGroup::kModifier};
    case SDL_SCANCODE_NUMLOCKCLEAR: return PcKey{0x45, KeyGroup::kModifier};
    case SDL_SCANCODE_SCROLLLOCK: return PcKey{0x46, KeyGroup::kModifier};

    case SDL_SCANCODE_F11: return PcKey{0x57, KeyGroup::kFunction};
    case SDL_SCANCODE_F12: return PcKey{0x58, KeyGroup::kFunction};
    // These codes are the keypad's as well: Home and keypad 7 are both 0x47. Only the group
    // separates them, so it must not be dropped or merged.
    case SDL_SCANCODE_HOME: return PcKey{0x47, KeyGroup::kFunction};
    case SDL_SCANCODE_UP: return PcKey{0x48, KeyGroup::kFunction};
    case SDL_SCANCODE_PAGEUP: return PcKey{0x49, KeyGroup::kFunction};
    case SDL_SCANCODE_LEFT: return PcKey{0x4B, KeyGroup::kFunction};
    case SDL_SCANCODE_RIGHT: return PcKey{0x4D, KeyGroup::kFunction};
    case SDL_SCANCODE_END: return PcKey{0x4F, KeyGroup::kFunction};
    case SDL_SCANCODE_DOWN: return PcKey{0x50, KeyGroup::kFunction};
    case SDL_SCANCODE_PAGEDOWN: return PcKey{0x51, KeyGroup::kFunction};
    case SDL_SCANCODE_INSERT: return PcKey{0x52, KeyGroup::kFunction};
    case SDL_SCANCODE_DELETE: return PcKey{0x53, KeyGroup::kFunction};

    // Only the keypad cases name their character here. The codes run from 0x47 to 0x53 in the
    // pad's physical order, with minus (0x4A) and plus (0x4E) closing the rows.
    case SDL_SCANCODE_KP_7: return PcKey{0x47, KeyGroup::kKeypad, '7'};
    case SDL_SCANCODE_KP_8: return PcKey{0x48, KeyGroup::kKeypad, '8'};
    case SDL_SCANCODE_KP_9: return PcKey{0x49, KeyGroup::kKeypad, '9'};
    case SDL_SCANCODE_KP_4: return PcKey{0x4B, KeyGroup::kKeypad, '4'};
    case SDL_SCANCODE_KP_5: return PcKey{0x4C, KeyGroup::kKeypad, '5'};
    case SDL_SCANCODE_KP_6: return PcKey{0x4D, KeyGroup::kKeypad, '6'};
    case SDL_SCANCODE_KP_1: return PcKey{0x4F, KeyGroup::kKeypad, '1'};
    case SDL_SCANCODE_KP_2: return PcKey{0x50, KeyGroup::kKeypad, '2'};
    case SDL_SCANCODE_KP_3: return PcKey{0x51, KeyGroup::kKeypad, '3'};
    case SDL_SCANCODE_KP_0: return PcKey{0x52, KeyGroup::kKeypad, '0'};
    case SDL_SCANCODE_KP_PERIOD: return PcKey{0x53, KeyGroup::kKeypad, '.'};
    // The last field is true for just the five keypad keys that have no second, navigation
    // meaning.
    case SDL_SCANCODE_KP_MINUS: return PcKey{0x4A, KeyGroup::kKeypad, '-', true};
    case SDL_SCANCODE_KP_PLUS: return PcKey{0x4E, KeyGroup::kKeypad, '+', true};
    case SDL_SCANCODE_KP_MULTIPLY: return PcKey{0x37, KeyGroup::kKeypad, '*', true};
    // The same code as the main slash key, and Enter below the same as Return; again the group
    // tells them apart.
    case SDL_SCANCODE_KP_DIVIDE: return PcKey{0x35, KeyGroup::kKeypad, '/', true};
    case SDL_SCANCODE_KP_ENTER: return PcKey{0x1C, KeyGroup::kKeypad, 13, true};
    // Any key without a case, F13 for example, ends here, so callers must test the result before
    // reading it.
    default: return std::nullopt;
  }
}

}  // namespace sdl
