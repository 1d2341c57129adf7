// Typed text from the host's keyboard layout as a byte of code page 437,
// for the BIOS keyboard buffer.
#include <gtest/gtest.h>

#include <optional>

#include "board/core/cp437.h"

namespace {

TEST(Cp437, TypedTextBecomesItsCodePageByte) {
  struct Case {
    const char* utf8;
    std::optional<uint8_t> byte;
  };
  const Case cases[] = {
      {"z", 'z'},
      {"Y", 'Y'},
      {"&", '&'},
      {" ", ' '},
      {"~", '~'},
      {"\xC3\xA4", 0x84},
      {"\xC3\xA9", 0x82},
      {"\xC3\x9F", 0xE1},
      {"\xC2\xA3", 0x9C},
      {"\xC2\xBD", 0xAB},
      {"\xC3\x87", 0x80},
      {"\xC2\xB2", 0xFD},
      // Not in the code page, not a character, or not one character.
      {"\xE2\x82\xAC", std::nullopt},  // the euro sign
      {"\x7F", std::nullopt},
      {"\n", std::nullopt},
      {"", std::nullopt},
      {"\xC3", std::nullopt},
      {"ab", std::nullopt},
      {"\xC3\x28", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(board::cp437::TypedByte(c.utf8), c.byte) << c.utf8;
}

}  // namespace
