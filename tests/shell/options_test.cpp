#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "services/event_log.h"
#include "shell/options.h"
#include "tests/support/machine_fixture.h"

namespace {

TEST(UpperCase, ChangesOnlyTheLettersAToZ) {
  struct Case {
    std::string text, upper;
  };
  const Case cases[] = {
      {"", ""},
      {"-c64f", "-C64F"},
      {"-NiFtY", "-NIFTY"},
      {"az", "AZ"},
      // Neighbours of the two letter ranges stay as they are.
      {"@[`{", "@[`{"},
      // Code page 437 letters (u and o with diaeresis) are not ASCII letters.
      {"\x81\x94x", "\x81\x94X"},
  };
  for (const Case& c : cases) EXPECT_EQ(UpperCase(c.text), c.upper) << c.text;
}

struct Switches {
  std::vector<std::string> parameters;
  bool c64, c64f, log, nifty;
};

class ParseOptionsTable : public testing::TestWithParam<Switches> {};

TEST_P(ParseOptionsTable, SetsExactlyTheSwitchesNamed) {
  vurotest::StartMachine();
  machine::SetCommandLine(GetParam().parameters);
  ParseOptions();
  const OptionFlags& flags = Options();
  EXPECT_FALSE(flags.help);
  EXPECT_EQ(flags.c64, GetParam().c64);
  EXPECT_EQ(flags.c64f, GetParam().c64f);
  EXPECT_EQ(flags.log, GetParam().log);
  EXPECT_EQ(flags.nifty, GetParam().nifty);
  if (flags.log) {
    EXPECT_TRUE(LogEnabled());
  }
}

INSTANTIATE_TEST_SUITE_P(Parameters, ParseOptionsTable,
                         testing::Values(Switches{{}, false, false, false, false},
                                         Switches{{"-c64f"}, false, true, false, false},
                                         Switches{{"-c64"}, true, false, false, false},
                                         Switches{{"-C64", "-c64F"}, true, true, false, false},
                                         Switches{{"-c64", "-C64"}, true, false, false, false},
                                         Switches{{"nifty"}, false, false, false, false},
                                         Switches{{"-nIfTy"}, false, false, false, true},
                                         Switches{{"/C64", "C64", "-C", "-c64 ", "-LL"}, false, false, false, false},
                                         Switches{{"-l", "-nifty", "-c64f"}, false, true, true, true}));

class HelpSwitch : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(HelpSwitch, EndsWithExitCodeZero) {
  vurotest::StartMachine();
  machine::SetCommandLine(GetParam());
  EXPECT_EXIT(ParseOptions(), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Parameters, HelpSwitch,
                         testing::Values(std::vector<std::string>{"-?"}, std::vector<std::string>{"-h"},
                                         std::vector<std::string>{"?"}, std::vector<std::string>{"-c64", "-H", "-l"}));

// A DOS count of parameters is 16-bit; the host, a replay or the page can
// give more. Each count around that limit must end and read the first and
// the last switch. A hang is turned into a failure by the alarm.
TEST(ParseOptionsCount, EveryNumberOfParametersEndsWithEachOneRead) {
  for (const uint32_t count : {65534u, 65535u, 65536u}) {
    std::vector<std::string> parameters(count, "x");
    parameters.front() = "-c64";
    parameters.back() = "-NIFTY";
    EXPECT_EXIT(
        {
          alarm(20);
          vurotest::StartMachine();
          machine::SetCommandLine(parameters);
          ParseOptions();
          _exit(Options().c64 && Options().nifty ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << count;
  }
}

}  // namespace
