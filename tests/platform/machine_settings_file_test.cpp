// The player's settings file: its lines, and how it meets the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/settings/settings_file.h"

namespace {

using machine::SettingsFileEntry;

// A refused row fills name and value with empty strings to reach error; an accepted row leaves
// error at its default.
struct LineCase {
  const char* text;
  // Accepted: the variable and value read; refused: empty name, and a
  // piece of the message after "LINE: ".
  const char* name;
  const char* value;
  const char* error = "";
};

class SettingsFileLine : public testing::TestWithParam<LineCase> {};

// Each row is parsed as part of a longer text, so one run checks both the result and that comment
// and blank lines are counted.
TEST_P(SettingsFileLine, IsReadOrRefusedWithItsLineNumber) {
  const LineCase& c = GetParam();
  // A comment and a blank line first: the case is on line 3.
  const std::string text = "# mine\n\n" + std::string(c.text) + "\n";
  std::vector<SettingsFileEntry> entries;
  std::string error;
  const bool ok = machine::ParseSettingsFile(text, entries, error);
  // An empty name marks a row that must be refused, so name alone chooses the branch.
  if (*c.name != '\0') {
    ASSERT_TRUE(ok) << error;
    // A wrong count stops the test here, since entries[0] of an empty vector must not be read.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, c.name);
    EXPECT_EQ(entries[0].value, c.value);
    EXPECT_EQ(entries[0].line, 3);
  } else {
    ASSERT_FALSE(ok);
    // With position 0, rfind can match only at the start, so this asks whether the message begins
    // with the line number.
    EXPECT_EQ(error.rfind("3: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// The name ends at the first '=', so cpu=386,memory=500000 keeps its own. A '#' opens a comment
// only after a space or tab: game#2.replay stays whole. The comment is cut before the line is
// split, so "scale # = integer" leaves just scale, with no '=', and "scale = # integer" leaves no
// value. An upper-case name is taken, but not one with its VURO_ prefix. The row ending in \r is a
// line of a file with CRLF line ends.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFileLine,
    testing::Values(LineCase{"scale = integer", "VURO_SCALE", "integer"},
                    LineCase{"  fullscreen=1\t", "VURO_FULLSCREEN", "1"},
                    LineCase{"machine = cpu=386,memory=500000", "VURO_MACHINE", "cpu=386,memory=500000"},
                    LineCase{"clock = 1998-03-05 12:00:00\r", "VURO_CLOCK", "1998-03-05 12:00:00"},
                    LineCase{"MOUSE_SENSITIVITY = 2.5", "VURO_MOUSE_SENSITIVITY", "2.5"},
                    LineCase{"scale integer", "", "", "is not NAME = value"},
                    LineCase{"= integer", "", "", "is not a setting's name"},
                    LineCase{"sc ale = integer", "", "", "is not a setting's name"},
                    LineCase{"scale =", "", "", "scale has no value"},
                    LineCase{"VURO_SCALE = integer", "", "", "write 'scale'"},
                    LineCase{"faults = write:3", "", "", "faults is for the tests only"},
                    LineCase{"config = other.conf", "", "", "config names the settings file"},
                    LineCase{"no_terminal = 1", "", "", "no_terminal says how the program was started"},
                    LineCase{"speed = fast", "", "", "unknown setting 'speed'"},
                    LineCase{"scale = integer   # whole pixels", "VURO_SCALE", "integer"},
                    LineCase{"scale = integer\t# whole pixels", "VURO_SCALE", "integer"},
                    LineCase{"record = game#2.replay", "VURO_RECORD", "game#2.replay"},
                    LineCase{"scale = # integer", "", "", "scale has no value"},
                    LineCase{"scale # = integer", "", "", "'scale' is not NAME = value"}));

TEST(SettingsFile, AByteOrderMarkBeginningTheFileIsSkipped) {
  std::vector<SettingsFileEntry> entries;
  std::string error;
  // The three bytes are the UTF-8 byte order mark. The last escape ends at the s because s is no
  // hex digit; a name beginning with a to f would be drawn into it.
  ASSERT_TRUE(machine::ParseSettingsFile("\xEF\xBB\xBFscale = integer\n", entries, error)) << error;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "VURO_SCALE");
  EXPECT_EQ(entries[0].line, 1);
  // Anywhere else it is no part of a name.
  EXPECT_FALSE(machine::ParseSettingsFile("vsync = 0\n\xEF\xBB\xBFscale = integer\n", entries, error));
  EXPECT_EQ(error.rfind("2: ", 0), 0u) << error;
}

TEST(SettingsFile, ANameSetTwiceIsRefused) {
  std::vector<SettingsFileEntry> entries;
  std::string error;
  // The values differ, and still neither the first nor the last wins. The message gives the line
  // of the repeat, then the line that set the name first.
  EXPECT_FALSE(machine::ParseSettingsFile("scale = integer\nvsync = 0\nscale = smooth\n", entries, error));
  EXPECT_EQ(error, "3: scale is set already on line 1");
}

TEST(SettingsFile, CommentsAndBlankLinesOnlyIsAnEmptyFile) {
  // The vector starts with a stale entry, so the test passes only if the parser empties it.
  std::vector<SettingsFileEntry> entries{{"VURO_X", "left over", 1}};
  std::string error;
  EXPECT_TRUE(machine::ParseSettingsFile("# nothing yet\n\n   \n\t# scale = integer\n", entries, error)) << error;
  EXPECT_TRUE(entries.empty());
}

// The environment and the file given to UseSettingsFile both outlive a test's own Settings object,
// so this fixture clears them between tests.
class SettingsFileWithEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    // These are the variables the tests below set or depend on. A test that sets another must add
    // it here, or its value reaches the tests after it.
    for (const char* name :
         {"VURO_VIDEO", "VURO_CLOCK", "VURO_MACHINE", "VURO_INPUT", "VURO_CONFIG", "XDG_CONFIG_HOME", "HOME"}) {
      unsetenv(name);
    }
  }
  void TearDown() override {
    SetUp();
    // An empty path with no entries takes away the file the test installed; SetUp itself clears
    // only the environment.
    machine::UseSettingsFile({}, {});
  }
};

TEST_F(SettingsFileWithEnvironment, WhichFileIsRead) {
  struct Case {
    const char* config;
    const char* video;
    const char* xdg;
    const char* home;
    const char* path;  // empty: none
  };
  // The rows show the order of choice: VURO_CONFIG wins, even when headless; otherwise headless
  // means no file; then an absolute XDG_CONFIG_HOME, then HOME with .config. With all four empty
  // there is no file.
  const Case cases[] = {
      {"", "", "", "/home/p", "/home/p/.config/vuro-taplimo/vuro.conf"},
      {"", "sdl", "/x dg", "/home/p", "/x dg/vuro-taplimo/vuro.conf"},
      {"", "", "relative", "/home/p", "/home/p/.config/vuro-taplimo/vuro.conf"},  // ignored, as the rules say
      {"", "headless", "/xdg", "/home/p", ""},                                    // tests stay hermetic
      {"", "Headless", "/xdg", "/home/p", ""},                                    // in any case
      {"mine.conf", "headless", "/xdg", "/home/p", "mine.conf"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.config) + "|" + c.video + "|" + c.xdg + "|" + c.home);
    // Each row writes all four variables, so nothing is left from the row before. An empty string
    // is set, not removed, which also checks that empty counts as unset.
    setenv("VURO_CONFIG", c.config, 1);
    setenv("VURO_VIDEO", c.video, 1);
    setenv("XDG_CONFIG_HOME", c.xdg, 1);
    setenv("HOME", c.home, 1);
    EXPECT_EQ(machine::SettingsFilePath(), c.path);
  }
}

TEST_F(SettingsFileWithEnvironment, TheEnvironmentOverridesTheFile) {
  machine::UseSettingsFile("/home/p/vuro.conf",
                           {{"VURO_MACHINE", "cpu=386", 1}, {"VURO_CLOCK", "1999-01-01 00:00:00", 2}});
  // The file says 386, so reading 486 below shows that the environment won.
  setenv("VURO_MACHINE", "cpu=486", 1);
  setenv("VURO_CLOCK", "", 1);  // empty: as if unset, so the file's value holds
  machine::Settings settings;
  std::string error;
  ASSERT_TRUE(machine::ReadSettings(settings, error)) << error;
  EXPECT_EQ(settings.profile.cpu, machine::Cpu::k486);
  int64_t expected = 0;
  // The expected time comes from ParseClock itself: this test is about where the value came from,
  // not how a date is converted.
  ASSERT_TRUE(machine::ParseClock("1999-01-01 00:00:00", expected));
  // clockStart is optional, and an empty optional equals no number, so this also fails if no clock
  // was read.
  EXPECT_EQ(settings.clockStart, expected);
  EXPECT_TRUE(machine::CheckEveryFileSettingKnown(error)) << "an overridden name is still a known one: " << error;
}

TEST_F(SettingsFileWithEnvironment, ABadValueFromTheFileNamesFileAndLine) {
  // The 4 is the line the entry claims to come from; no file is opened for it.
  machine::UseSettingsFile("/home/p/vuro.conf", {{"VURO_MACHINE", "cpu=z80", 4}});
  machine::Settings settings;
  std::string error;
  ASSERT_FALSE(machine::ReadSettings(settings, error));
  // PlaceSettingError rewrites the message in place. For a value from the file, the place and the
  // file's own name, machine, come first instead of VURO_MACHINE.
  machine::PlaceSettingError(error);
  EXPECT_EQ(error.rfind("/home/p/vuro.conf:4: machine: ", 0), 0u) << error;
  EXPECT_NE(error.find("z80"), std::string::npos) << error;
}

TEST_F(SettingsFileWithEnvironment, ABadValueFromTheEnvironmentKeepsItsVariable) {
  machine::UseSettingsFile("/home/p/vuro.conf", {{"VURO_MACHINE", "cpu=386", 4}});
  setenv("VURO_MACHINE", "cpu=z80", 1);
  machine::Settings settings;
  std::string error;
  ASSERT_FALSE(machine::ReadSettings(settings, error));
  machine::PlaceSettingError(error);
  EXPECT_EQ(error.rfind("VURO_MACHINE: ", 0), 0u) << error;
}

TEST_F(SettingsFileWithEnvironment, ANameNoReaderAskedForIsUnknown) {
  // VURO_SCAL passes through ReadSettings without an error; only the check after it refuses the
  // name.
  machine::UseSettingsFile("/home/p/vuro.conf",
                           {{"VURO_CLOCK", "1999-01-01 00:00:00", 1}, {"VURO_SCAL", "integer", 2}});
  machine::Settings settings;
  std::string error;
  ASSERT_TRUE(machine::ReadSettings(settings, error)) << error;
  ASSERT_FALSE(machine::CheckEveryFileSettingKnown(error));
  EXPECT_EQ(error, "/home/p/vuro.conf:2: unknown setting 'scal'");
}

}  // namespace
