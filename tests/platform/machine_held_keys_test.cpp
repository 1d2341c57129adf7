// Which releases reach the PC: those of keys it saw pressed, once each; a
// focus loss lets go of the held keys alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/input/held_keys.h"

namespace {

struct Case {
  const char* name;
  // "+K" presses key K, "-K" releases it (expected to reach the PC when
  // "-K!" is written), "lost" loses the focus.
  std::vector<std::string> steps;
  std::vector<std::vector<size_t>> letGo;  // what each focus loss releases
};

TEST(HeldKeys, ReleasesOnlyWhatIsHeld) {
  constexpr size_t kLast = 511;
  const std::vector<Case> cases = {
      {"no key pressed: a focus loss releases none", {"lost"}, {{}}},
      {"held keys, lowest first, once", {"+30", "+1", "lost", "lost"}, {{1, 30}, {}}},
      {"a released key is not released again", {"+30", "-30!", "lost"}, {{}}},
      {"a key never pressed sends no release", {"-44"}, {}},
      {"a key repeat is one press", {"+30", "+30", "-30!", "-30"}, {}},
      {"the key-up after a focus loss is no second release", {"+57", "lost", "-57"}, {{57}}},
      {"one key let go, another still held", {"+29", "+42", "-29!", "lost"}, {{42}}},
      {"the highest key", {"+511", "lost"}, {{kLast}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine::HeldKeys<kLast + 1> keys;
    std::vector<std::vector<size_t>> letGo;
    for (const std::string& step : c.steps) {
      if (step == "lost") {
        letGo.push_back(keys.ReleaseAll());
        continue;
      }
      const size_t key = std::stoul(step.substr(1));
      if (step[0] == '+') keys.Press(key);
      else
        EXPECT_EQ(keys.Release(key), step.back() == '!') << step;
    }
    EXPECT_EQ(letGo, c.letGo);
  }
}

}  // namespace
