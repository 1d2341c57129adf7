/*
 * Checks that TypeSlowly puts its text on the screen with a random-looking pause after each
 * character, measured on the machine's own clock.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "shell/retro_intro.h"
#include "tests/support/machine_fixture.h"

namespace {

// The machine's clock counts nanoseconds.
constexpr int64_t kMs = 1000000;

std::string TextRow(int row) {
  std::string text;
  const int columns = machine::TextColumns();
  for (int column = 0; column < columns; ++column)
    text += static_cast<char>(machine::Text()[(row * columns + column) * 2]);
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the result is empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(TypeSlowly, PausesTwoHundredTo499MsAfterEveryCharacter) {
  const struct {
    const char* text;
    int64_t minMs, maxMs;
  } cases[] = {{"LOAD VURO", 9 * 200, 9 * 499}, {"RUN", 600, 1497}, {"", 0, 0}};
  for (const auto& c : cases) {
    vurotest::StartMachine();
    const int64_t start = machine::Now();
    TypeSlowly(c.text);
    const int64_t took = machine::Now() - start;
    EXPECT_GE(took, c.minMs * kMs) << c.text;
    // One millisecond of slack covers time spent outside the pauses.
    EXPECT_LE(took, c.maxMs * kMs + kMs) << c.text;
    EXPECT_EQ(TextRow(0), c.text);
    EXPECT_EQ(machine::CursorRow(), 0) << "no line end: " << c.text;
  }
}

}  // namespace
