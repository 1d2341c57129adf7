// The environment settings of the emulated PC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/machine/machine.h"

namespace {

// seconds both tells whether the text is accepted and holds the expected result.
struct ClockCase {
  const char* text;
  std::optional<int64_t> seconds;  // nullopt: refused
};

class ParseClockTest : public testing::TestWithParam<ClockCase> {};

// The accepted years run from 1980 to 2099, both ends included. The form is fixed as well: single
// digits, a T between date and time, a sign, missing seconds and outer spaces are refused. In the
// first row, 10290 days of 86400 seconds and 43200 for noon make 889099200.
TEST_P(ParseClockTest, AcceptsExactlyTheValidDates) {
  const ClockCase& c = GetParam();
  int64_t seconds = -1;
  bool ok = machine::ParseClock(c.text, seconds);
  // Stops on a mismatch, so the expected value is read below only when there is one.
  ASSERT_EQ(ok, c.seconds.has_value()) << c.text;
  if (ok) {
    EXPECT_EQ(seconds, *c.seconds) << c.text;
  }
}

// Seconds since 1970-01-01 00:00:00: 1998-03-05 is day 10290 (28 years
// with 7 leap days, then 31 + 28 + 4 days).
INSTANTIATE_TEST_SUITE_P(
    Table, ParseClockTest,
    testing::Values(ClockCase{"1998-03-05 12:00:00", 10290LL * 86400 + 43200},
                    ClockCase{"1980-01-01 00:00:00", 315532800}, ClockCase{"2000-02-29 23:59:59", 951868799},
                    ClockCase{"2099-12-31 23:59:59", 4102444799},
                    ClockCase{"1999-02-29 00:00:00", std::nullopt},  // not a leap year
                    ClockCase{"1900-02-29 00:00:00", std::nullopt}, ClockCase{"1998-04-31 00:00:00", std::nullopt},
                    ClockCase{"1998-13-01 00:00:00", std::nullopt}, ClockCase{"1998-00-10 00:00:00", std::nullopt},
                    ClockCase{"1998-03-00 00:00:00", std::nullopt}, ClockCase{"1998-03-05 24:00:00", std::nullopt},
                    ClockCase{"1998-03-05 12:60:00", std::nullopt}, ClockCase{"1998-03-05 12:00:60", std::nullopt},
                    ClockCase{"1979-12-31 23:59:59", std::nullopt},  // before DOS's first date
                    ClockCase{"2100-01-01 00:00:00", std::nullopt},  // after its last
                    ClockCase{"1998-03-05 12:00", std::nullopt}, ClockCase{"1998-03-05T12:00:00", std::nullopt},
                    ClockCase{"1998-3-5 12:00:00", std::nullopt}, ClockCase{" 1998-03-05 12:00:00", std::nullopt},
                    ClockCase{"1998-03-05 12:00:00 ", std::nullopt}, ClockCase{"1998-03-05 +2:00:00", std::nullopt},
                    ClockCase{"", std::nullopt}));

struct MachineCase {
  const char* text;
  bool ok;
};

class ParseMachineTest : public testing::TestWithParam<MachineCase> {};

// Each row is parsed into a fresh profile, so the rows don't depend on their order.
TEST_P(ParseMachineTest, RefusesMalformedSettingsNamingThem) {
  const MachineCase& c = GetParam();
  // Holds the defaults, against which a refusal is compared below. "cpu=386,,dos=5" begins with a
  // good key, so it shows that nothing is stored until the whole text has been accepted.
  machine::Profile profile;
  std::string error;
  EXPECT_EQ(machine::ParseMachine(c.text, profile, error), c.ok) << c.text;
  if (!c.ok) {
    // The variable must be named in the message because the text alone doesn't tell the player
    // where it was set.
    EXPECT_NE(error.find("VURO_MACHINE"), std::string::npos) << error;
    // A refused text leaves the profile untouched.
    EXPECT_EQ(profile.cpu, machine::Profile{}.cpu);
    EXPECT_EQ(profile.memory, machine::Profile{}.memory);
  }
}

// The rows mark the limits: family goes up to 15, windows stops short of 256, and maxleaf and
// memory take up to 4294967295, the largest 32-bit value. Numbers are plain decimal, without sign
// or 0x. Words must be lower case here, unlike those of VURO_VIDEO, and spaces and empty parts
// between commas are refused, but an empty text is valid.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseMachineTest,
    testing::Values(MachineCase{"", true}, MachineCase{"cpu=8086", true}, MachineCase{"cpu=286", true},
                    MachineCase{"cpu=386", true}, MachineCase{"cpu=486", true}, MachineCase{"cpu=cpuid", true},
                    MachineCase{"family=0", true}, MachineCase{"family=15", true},
                    MachineCase{"maxleaf=4294967295", true}, MachineCase{"memory=0", true},
                    MachineCase{"memory=4294967295", true}, MachineCase{"cpu=586", false},
                    MachineCase{"cpu=CPUID", false}, MachineCase{"family=16", false}, MachineCase{"family=-1", false},
                    MachineCase{"family=0x5", false}, MachineCase{"windows=256", false}, MachineCase{"dos=", false},
                    MachineCase{"vga=maybe", false}, MachineCase{"mouse=YES", false},
                    MachineCase{"memory=4294967296", false}, MachineCase{"maxleaf=4294967296", false},
                    MachineCase{"speed=fast", false}, MachineCase{"cpu", false}, MachineCase{"cpu=386,", false},
                    MachineCase{",cpu=386", false}, MachineCase{"cpu=386,,dos=5", false},
                    MachineCase{" cpu=386", false}, MachineCase{"cpu=386 ", false}));

// The values differ from the defaults shown in the next test, so a key that is read but not stored
// can't pass unnoticed.
TEST(ParseMachine, SetsEveryKey) {
  machine::Profile profile;
  std::string error;
  ASSERT_TRUE(machine::ParseMachine("cpu=486,family=5,maxleaf=0,windows=4,dos=20,vga=no,mouse=no,memory=123456",
                                    profile, error))
      << error;
  EXPECT_EQ(profile.cpu, machine::Cpu::k486);
  EXPECT_EQ(profile.family, 5);
  EXPECT_EQ(profile.maxLeaf, 0u);
  EXPECT_EQ(profile.windows, 4);
  EXPECT_EQ(profile.dos, 20);
  EXPECT_FALSE(profile.vga);
  EXPECT_FALSE(profile.mouse);
  EXPECT_EQ(profile.memory, 123456u);
}

// Also pins the defaults themselves: a change to the profile's initial values must be made here
// too.
TEST(ParseMachine, KeepsDefaultsForKeysNotGiven) {
  machine::Profile profile;
  std::string error;
  ASSERT_TRUE(machine::ParseMachine("dos=5", profile, error)) << error;
  EXPECT_EQ(profile.dos, 5);
  EXPECT_EQ(profile.cpu, machine::Cpu::kCpuid);
  EXPECT_EQ(profile.family, 6);
  EXPECT_EQ(profile.maxLeaf, 1u);
  EXPECT_EQ(profile.windows, 0);
  EXPECT_TRUE(profile.vga);
  EXPECT_TRUE(profile.mouse);
  EXPECT_EQ(profile.memory, 600000u);
}

// The environment as each case wants it; the rest unset.
class ReadSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) unsetenv(name);
  }
  // Clears again after the test, since the environment belongs to the whole process and other
  // tests read it.
  void TearDown() override { SetUp(); }
  // A test of this fixture that sets another variable must add it here, or its value leaks into
  // later tests.
  static constexpr const char* kNames[] = {"VURO_VIDEO",   "VURO_INPUT",        "VURO_CLOCK",
                                           "VURO_MACHINE", "VURO_FAULTS",       "VURO_CAPTURE_FPS",
                                           "VURO_CAPTURE", "VURO_CAPTURE_FROM", "VURO_CAPTURE_TO"};
};

// The input script is empty and the clock has no value when unset; the other settings checked here
// have real defaults.
TEST_F(ReadSettingsTest, DefaultsWhenNothingIsSet) {
  machine::Settings settings;
  std::string error;
  ASSERT_TRUE(machine::ReadSettings(settings, error)) << error;
  EXPECT_EQ(settings.video, machine::Video::kSdl);
  EXPECT_TRUE(settings.inputScript.empty());
  EXPECT_FALSE(settings.clockStart.has_value());
  EXPECT_EQ(settings.profile.cpu, machine::Cpu::kCpuid);
  EXPECT_EQ(settings.captureFps, 70);
}

TEST_F(ReadSettingsTest, ReadsEveryVariable) {
  setenv("VURO_VIDEO", "headless", 1);
  setenv("VURO_INPUT", "run.script", 1);
  setenv("VURO_CLOCK", "1998-03-08 00:00:00", 1);
  setenv("VURO_MACHINE", "cpu=386,mouse=no", 1);
  // Two faults in one text: fail gives the place and the error after the colon, 12 and 101, and
  // cut gives 30.
  setenv("VURO_FAULTS", "fail=12:101,cut=30", 1);
  setenv("VURO_CAPTURE_FPS", "35", 1);
  machine::Settings settings;
  std::string error;
  ASSERT_TRUE(machine::ReadSettings(settings, error)) << error;
  EXPECT_EQ(settings.video, machine::Video::kHeadless);
  EXPECT_EQ(settings.inputScript, "run.script");
  ASSERT_TRUE(settings.clockStart.has_value());
  // Three days after 1998-03-05, which is day 10290, and at midnight, so no seconds are added.
  EXPECT_EQ(*settings.clockStart, 10293LL * 86400);
  EXPECT_EQ(settings.profile.cpu, machine::Cpu::k386);
  EXPECT_FALSE(settings.profile.mouse);
  EXPECT_EQ(settings.faults.failAt, 12u);
  EXPECT_EQ(settings.faults.failError, 101);
  EXPECT_EQ(settings.faults.powerCutAt, 30u);
  EXPECT_EQ(settings.captureFps, 35);
}

TEST_F(ReadSettingsTest, WordsAreReadInAnyCase) {
  setenv("VURO_VIDEO", "HeadLess", 1);
  machine::Settings settings;
  std::string error;
  ASSERT_TRUE(machine::ReadSettings(settings, error)) << error;
  EXPECT_EQ(settings.video, machine::Video::kHeadless);
}

TEST_F(ReadSettingsTest, BadValuesNameTheirVariable) {
  struct Case {
    const char* name;
    const char* value;
  };
  // For fail, both numbers must be at least 1 and the error at most 65535. A trailing comma is
  // refused as in VURO_MACHINE. The frame rate must be written exactly: 35 is accepted in the test
  // above, 35.0 is not.
  for (Case c :
       {Case{"VURO_VIDEO", "window"}, Case{"VURO_VIDEO", "HEAD LESS"}, Case{"VURO_CLOCK", "yesterday"},
        Case{"VURO_CLOCK", "1998-02-30 00:00:00"}, Case{"VURO_MACHINE", "cpu=z80"}, Case{"VURO_MACHINE", "colour=yes"},
        Case{"VURO_FAULTS", "fail=3"}, Case{"VURO_FAULTS", "fail=0:5"}, Case{"VURO_FAULTS", "fail=3:0"},
        Case{"VURO_FAULTS", "fail=3:65536"}, Case{"VURO_FAULTS", "cut=0"}, Case{"VURO_FAULTS", "cut=x"},
        Case{"VURO_FAULTS", "cut=4,"}, Case{"VURO_FAULTS", "crash=4"}, Case{"VURO_CAPTURE_FPS", "30"},
        Case{"VURO_CAPTURE_FPS", "35.0"}, Case{"VURO_CAPTURE_FROM", "-2"}, Case{"VURO_CAPTURE_TO", "2s"}}) {
    // Removes the bad value of the row before, which would otherwise cause the refusal in place of
    // this one.
    SetUp();
    // A clip's start or end is refused when no capture is set. With a capture, the rows for
    // VURO_CAPTURE_FROM and VURO_CAPTURE_TO can fail only through their own values.
    setenv("VURO_CAPTURE", "run.gif", 1);
    setenv(c.name, c.value, 1);
    machine::Settings settings;
    std::string error;
    EXPECT_FALSE(machine::ReadSettings(settings, error)) << c.name << "=" << c.value;
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
  }
}

}  // namespace

namespace {

TEST(ParseMoment, SecondsWithDecimalsAndNothingElse) {
  struct Good {
    const char* text;
    int64_t ns;
  };
  // Decimals past the ninth are dropped, not rounded: 1.0000000019 gives 1000000001. Digits may be
  // missing on one side of the point, as in .5 and 7., but not on both.
  for (Good g :
       {Good{"0", 0}, Good{"42", 42000000000}, Good{"42.3", 42300000000}, Good{".5", 500000000}, Good{"7.", 7000000000},
        Good{"0.000000001", 1}, Good{"1.0000000019", 1000000001}, Good{"999999999.5", 999999999500000000}}) {
    // Starts at -1 so that the row for 0 shows the result was really written.
    int64_t ns = -1;
    EXPECT_TRUE(machine::ParseMoment(g.text, ns)) << g.text;
    EXPECT_EQ(ns, g.ns) << g.text;
  }
  // Nine digits before the point are the most accepted, so 1000000000 is refused; the largest
  // results stay well within 64 bits. Exponents, signs, spaces and a decimal comma are refused
  // too.
  for (const char* bad :
       {"", ".", "-1", "+1", "1e3", " 1", "1 ", "1,5", "inf", "nan", "1.2.3", "0x10", "1000000000", "1:30"}) {
    int64_t ns = 0;
    EXPECT_FALSE(machine::ParseMoment(bad, ns)) << bad;
  }
}

// The fixture comes from the unnamed namespace further up; all unnamed namespaces of one source
// file are the same one.
TEST_F(ReadSettingsTest, AClipNeedsACaptureAndItsEndAfterItsStart) {
  struct Case {
    const char* capture;
    const char* from;
    const char* to;
    bool ok;
  };
  // An end equal to the start is allowed, but 1.999 after a start of 2 is not. Without a capture,
  // either time alone is refused. With one, the start may be left out.
  for (Case c : {Case{"a.gif", "1.5", "2", true}, Case{"a.gif", "2", "2", true}, Case{"a.gif", "2", "1.999", false},
                 Case{"", "1", "", false}, Case{"", "", "3", false}, Case{"a.gif", "", "3", true}}) {
    // Needed for each row, because the loop below doesn't touch a variable whose text is empty and
    // would leave the last row's value in place.
    SetUp();
    // An empty text means the variable stays unset, so these rows don't test how an empty value is
    // read.
    for (auto [name, value] : {std::pair{"VURO_CAPTURE", c.capture}, std::pair{"VURO_CAPTURE_FROM", c.from},
                               std::pair{"VURO_CAPTURE_TO", c.to}})
      if (*value != '\0') setenv(name, value, 1);
    machine::Settings settings;
    std::string error;
    EXPECT_EQ(machine::ReadSettings(settings, error), c.ok)
        << c.capture << " " << c.from << " " << c.to << ": " << error;
    if (!c.ok) {
      // All three variable names begin this way, so the message may name whichever of them it
      // blames.
      EXPECT_NE(error.find("VURO_CAPTURE"), std::string::npos) << error;
    }
  }
}

}  // namespace
