/*
 * Turns a profile, a script and an optional start time into headless settings and starts the
 * machine with them.
 */
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include "platform/headless/headless.h"

namespace vurotest {

void StartMachine(std::string_view script, machine::Profile profile, const std::string& clock) {
  machine::Settings settings;
  settings.video = machine::Video::kHeadless;
  settings.profile = profile;
  int64_t start = 0;
  // With an empty clock text, clockStart keeps its default.
  if (!clock.empty()) {
    ASSERT_TRUE(machine::ParseClock(clock, start)) << clock;
    settings.clockStart = start;
  }
  std::string error;
  ASSERT_TRUE(headless::Start(settings, script, error)) << error;
}

}  // namespace vurotest
