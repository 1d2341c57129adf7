// Host keys as the emulated PC's keyboard sends them.
#include <gtest/gtest.h>

#include <string>

#include "platform/sdl/key_table.h"

namespace {

// Follows a host key through two steps: PcKeyFor turns an SDL scan code into a PC key or nothing,
// and BiosCharacterFor turns that key and the held modifiers into a buffered character or nothing.
// The table drives the plain and shifted cases; separate tests take the refused keys and the other
// modifiers.
struct KeyCase {
  SDL_Scancode host;
  uint8_t scanCode;
  int plain;    // BIOS character without modifiers; -1: nothing buffered
  int shifted;  // with shift
};

// Set-1 make codes and BIOS characters of the US layout.
const KeyCase kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, 27, 27},
    {SDL_SCANCODE_1, 0x02, '1', '!'},
    {SDL_SCANCODE_2, 0x03, '2', '@'},
    {SDL_SCANCODE_9, 0x0A, '9', '('},
    {SDL_SCANCODE_0, 0x0B, '0', ')'},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_'},
    {SDL_SCANCODE_EQUALS, 0x0D, '=', '+'},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 8, 8},
    {SDL_SCANCODE_TAB, 0x0F, 9, 0},
    {SDL_SCANCODE_Q, 0x10, 'q', 'Q'},
    {SDL_SCANCODE_P, 0x19, 'p', 'P'},
    {SDL_SCANCODE_RETURN, 0x1C, 13, 13},
    {SDL_SCANCODE_A, 0x1E, 'a', 'A'},
    {SDL_SCANCODE_L, 0x26, 'l', 'L'},
    {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':'},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"'},
    {SDL_SCANCODE_GRAVE, 0x29, '`', '~'},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|'},
    {SDL_SCANCODE_Z, 0x2C, 'z', 'Z'},
    {SDL_SCANCODE_M, 0x32, 'm', 'M'},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<'},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?'},
    {SDL_SCANCODE_SPACE, 0x39, ' ', ' '},
    // F keys and the grey cursor block: 0, then the scan code.
    {SDL_SCANCODE_F1, 0x3B, 0, 0},
    {SDL_SCANCODE_F10, 0x44, 0, 0},
    {SDL_SCANCODE_F11, 0x57, 0, 0},
    {SDL_SCANCODE_F12, 0x58, 0, 0},
    {SDL_SCANCODE_UP, 0x48, 0, 0},
    {SDL_SCANCODE_DOWN, 0x50, 0, 0},
    {SDL_SCANCODE_LEFT, 0x4B, 0, 0},
    {SDL_SCANCODE_RIGHT, 0x4D, 0, 0},
    {SDL_SCANCODE_HOME, 0x47, 0, 0},
    {SDL_SCANCODE_END, 0x4F, 0, 0},
    {SDL_SCANCODE_PAGEUP, 0x49, 0, 0},
    {SDL_SCANCODE_PAGEDOWN, 0x51, 0, 0},
    {SDL_SCANCODE_INSERT, 0x52, 0, 0},
    {SDL_SCANCODE_DELETE, 0x53, 0, 0},
    // The keypad's own keys type with num lock off as well.
    {SDL_SCANCODE_KP_ENTER, 0x1C, 13, 13},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, '/', '/'},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, '*', '*'},
    {SDL_SCANCODE_KP_MINUS, 0x4A, '-', '-'},
    {SDL_SCANCODE_KP_PLUS, 0x4E, '+', '+'},
    // Modifiers reach port 60h only.
    {SDL_SCANCODE_LSHIFT, 0x2A, -1, -1},
    {SDL_SCANCODE_RSHIFT, 0x36, -1, -1},
    {SDL_SCANCODE_LCTRL, 0x1D, -1, -1},
    {SDL_SCANCODE_LALT, 0x38, -1, -1},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, -1, -1},
};

// Folds a missing character into -1, which no uint8_t can hold, so it stays distinct from
// character 0: F1 gives 0, left shift gives -1.
int Character(const sdl::PcKey& key, sdl::KeyModifiers held) {
  const std::optional<uint8_t> character = sdl::BiosCharacterFor(key, held);
  return character ? *character : -1;
}

TEST(SdlKeyTable, ScanCodesAndCharactersOfTheUsLayout) {
  for (const KeyCase& c : kKeys) {
    SCOPED_TRACE("SDL scan code " + std::to_string(c.host));
    const std::optional<sdl::PcKey> key = sdl::PcKeyFor(c.host);
    // The key is dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->scanCode, c.scanCode);
    EXPECT_EQ(Character(*key, {}), c.plain);
    // Starts from default modifiers, so shift is the only one this case sets.
    sdl::KeyModifiers shift;
    shift.shift = true;
    EXPECT_EQ(Character(*key, shift), c.shifted);
  }
}

// An empty optional is the whole answer for such a key; there is no scan code left to send.
TEST(SdlKeyTable, KeysThePcLacksOrTheWindowKeepsSendNothing) {
  for (SDL_Scancode host :
       {SDL_SCANCODE_PRINTSCREEN, SDL_SCANCODE_PAUSE, SDL_SCANCODE_F13, SDL_SCANCODE_VOLUMEUP, SDL_SCANCODE_UNKNOWN}) {
    EXPECT_FALSE(sdl::PcKeyFor(host).has_value()) << "SDL scan code " << host;
  }
}

TEST(SdlKeyTable, CapsLockCtrlAltAndNumLock) {
  // Dereferencing at once requires that PcKeyFor knows each of these keys.
  const sdl::PcKey a = *sdl::PcKeyFor(SDL_SCANCODE_A);
  const sdl::PcKey one = *sdl::PcKeyFor(SDL_SCANCODE_1);
  const sdl::PcKey enter = *sdl::PcKeyFor(SDL_SCANCODE_RETURN);
  const sdl::PcKey keypad7 = *sdl::PcKeyFor(SDL_SCANCODE_KP_7);
  sdl::KeyModifiers caps, capsShift, ctrl, alt, numLock;
  // capsShift gets both flags, caps only the lock.
  caps.capsLock = capsShift.capsLock = capsShift.shift = true;
  ctrl.ctrl = true;
  alt.alt = true;
  numLock.numLock = true;

  EXPECT_EQ(Character(a, caps), 'A');
  // Shift and caps lock cancel out on a letter.
  EXPECT_EQ(Character(a, capsShift), 'a');
  EXPECT_EQ(Character(one, caps), '1');  // caps lock changes letters only
  // Ctrl with a letter gives its place in the alphabet, the low five bits of its ASCII code: 'a'
  // is 0x61 and gives 1, 'z' is 0x7A and gives 26.
  EXPECT_EQ(Character(a, ctrl), 1);
  EXPECT_EQ(Character(*sdl::PcKeyFor(SDL_SCANCODE_Z), ctrl), 26);
  // Return changes from carriage return, 13, to line feed, 10.
  EXPECT_EQ(Character(enter, ctrl), 10);
  EXPECT_EQ(Character(one, ctrl), -1);  // the BIOS ignores it
  // Alt with a letter still buffers something: character 0, as the F keys do, leaving the scan
  // code to tell which key it was.
  EXPECT_EQ(Character(a, alt), 0);

  EXPECT_EQ(keypad7.scanCode, 0x47);  // the same make code as Home
  EXPECT_EQ(Character(keypad7, numLock), '7');
  // Without num lock the key types as Home does, character 0; the make code is the same in both
  // states.
  EXPECT_EQ(Character(keypad7, {}), 0);
}

}  // namespace
