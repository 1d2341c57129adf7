// The settings file as the whole program reads it: which file, what wins,
// and where a bad line is reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/run_vuro.h"
#include "tests/support/script_snippets.h"

namespace {

namespace fs = std::filesystem;
using vurotest::RunOptions;
using vurotest::RunResult;
using vurotest::RunVuro;

// Quit once the menu has been up for a while.
const std::string kQuitFromTheMenu = vurotest::kPassKeyPrompt + "wait 3000\n" + vurotest::kMenuQuit;
// Standard output has to contain this line wherever a test expects a normal end, so an exit code
// of 0 alone does not pass for a game that reached its quit.
const std::string kFarewell = "tnx for playing vuro taplimo! 1.0 beta\r\n";

// One run of the table below. The last two fields choose the check: a message means the file is
// refused with that text, no message with exit code 0 means a whole run up to the farewell, and no
// message with another code means the game itself stopped at start-up.
struct FileCase {
  const char* name;
  const char* text;      // the file VURO_CONFIG names
  const char* variable;  // one more in the environment; empty: none
  const char* value;
  int exitCode;
  const char* message;  // on standard error after "FILE:"; empty: none
};

TEST(SettingsFileRun, NamedByVuroConfigFeedsTheSettingsAndReportsItsLine) {
  // The number that opens a message is the line in the file, counted from 1 with blank and comment
  // lines included: three newlines before "scale = huge" give ":4:".
  const FileCase cases[] = {
      {"comments, blank lines, spaces around =", "# mine\n\n  clock   =   1998-03-05 12:00:00  \n", "", "", 0, ""},
      {"a machine setting reaches the machine", "machine = cpu=286\n", "", "", 1, ""},
      {"the environment wins over the file", "machine = cpu=286\n", "VURO_MACHINE", "cpu=386", 0, ""},
      {"the window's settings are checked too", "scale = integer\nfullscreen = 1\n", "", "", 0, ""},
      {"a bad value", "# mine\nmachine = cpu=z80\n", "", "", 64, ":2: machine: bad value 'z80'"},
      {"a bad window value", "\n\n\nscale = huge\n", "", "", 64, ":4: scale: unknown value 'huge'"},
      {"a bad window value, the window's variable set too", "scale = huge\n", "VURO_SCALE", "integer", 64,
       ":1: scale: unknown value 'huge'"},
      {"an unknown name", "scale = integer\nspeed = fast\n", "", "", 64, ":2: unknown setting 'speed'"},
      {"not NAME = value", "fullscreen\n", "", "", 64, ":1: 'fullscreen' is not NAME = value"},
      {"a test-only setting", "faults = write\n", "", "", 64, ":1: faults is for the tests only"},
      {"the capture's rate", "capture_fps = 35\n", "", "", 0, ""},
      {"a bad capture rate", "capture_fps = 30\n", "", "", 64, ":1: capture_fps: unknown value '30' (70 or 35)"},
      {"a bad world table", "\nboard = ftp://x\n", "", "", 64,
       ":2: board: 'ftp://x' is not an http:// or https:// URL"},
      {"a bad wait for the world table", "board_wait = soon\n", "", "", 64,
       ":1: board_wait: 'soon' is not a number of milliseconds from 0 to 60000"},
      {"words in any case, a comment ending a line", "\xEF\xBB\xBFScale = Integer  # whole pixels\n", "", "", 0, ""},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The space in the file name is deliberate: the path has to come through the environment and
    // into the message unbroken.
    const fs::path file = vurotest::FreshDirectory("config") / "my vuro.conf";
    vurotest::WriteFile(file, c.text);
    RunOptions options;
    options.script = kQuitFromTheMenu;
    options.env = {{"VURO_CONFIG", file.string()}};
    // An empty name adds nothing, so VURO_CONFIG is then the only variable the case sets.
    if (*c.variable != '\0') options.env.emplace_back(c.variable, c.value);
    const RunResult run = RunVuro(options);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (*c.message != '\0') {
      // rfind with position 0 can match only at the very start, so this is a "begins with" test:
      // for the z80 case standard error must open with "vuro: ", the path and ":2: machine: bad
      // value 'z80'", and may go on after that.
      EXPECT_EQ(run.err.rfind("vuro: " + file.string() + c.message, 0), 0u) << run.err;
      EXPECT_EQ(run.out, "") << "nothing ran";
    } else if (c.exitCode == 0) {
      EXPECT_NE(run.out.find(kFarewell), std::string::npos) << run.out;
    } else {
      // Only the cpu=286 case gets here. Its value is a valid setting, so the refusal comes on
      // standard output from the game, which shows that the file's machine was really used.
      EXPECT_NE(run.out.find("386 cpu not found."), std::string::npos) << run.out;
    }
  }
}

TEST(SettingsFileRun, AHeadlessRunIgnoresThePlayersFileUnlessNamed) {
  const fs::path config = vurotest::FreshDirectory("xdg");
  fs::create_directories(config / "vuro-taplimo");
  // A value that ends a run with 64 once it is read, so the exit code alone tells whether the file
  // was opened.
  vurotest::WriteFile(config / "vuro-taplimo" / "vuro.conf", "machine = cpu=z80\n");
  RunOptions options;
  options.script = kQuitFromTheMenu;
  options.env = {{"XDG_CONFIG_HOME", config.string()}};
  const RunResult ignored = RunVuro(options);
  EXPECT_EQ(ignored.exitCode, 0) << ignored.err;

  // Everything else stays as in the first run, XDG_CONFIG_HOME too, so the change from 0 to 64
  // comes from naming the file.
  options.env.emplace_back("VURO_CONFIG", (config / "vuro-taplimo" / "vuro.conf").string());
  const RunResult named = RunVuro(options);
  EXPECT_EQ(named.exitCode, 64) << named.err;
}

TEST(SettingsFileRun, AMissingNamedFileIsABadSetting) {
  RunOptions options;
  options.script = kQuitFromTheMenu;
  options.env = {{"VURO_CONFIG", "/nonexistent/vuro.conf"}};
  const RunResult run = RunVuro(options);
  EXPECT_EQ(run.exitCode, 64);
  // The variable and the path are looked for separately, which leaves the rest of the wording
  // free.
  EXPECT_NE(run.err.find("VURO_CONFIG"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("/nonexistent/vuro.conf"), std::string::npos) << run.err;
}

// The environment is shared with other programs: a VURO_ variable that is
// no setting is told of, and the game runs on as if it were not there;
// what the project's own tools read is no typo.
TEST(SettingsRun, AVuroVariableThatIsNoSettingIsNamedAndTheGameRunsOn) {
  struct Case {
    const char* variable;
    const char* value;
    const char* told;  // on standard error; empty: nothing
  };
  const Case cases[] = {
      {"VURO_SCAL", "integer", "vuro: VURO_SCAL is no setting and is ignored (VURO_SCALE?)\n"},
      {"VURO_SPEED", "fast", "vuro: VURO_SPEED is no setting and is ignored\n"},
      {"VURO_JOBS", "4", ""},
      {"VURO_SKIP_FUZZ", "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    RunOptions options;
    options.script = kQuitFromTheMenu;
    options.env = {{c.variable, c.value}};
    const RunResult run = RunVuro(options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Compared whole, not searched: an empty told demands a silent standard error, and any further
    // output fails the case.
    EXPECT_EQ(run.err, c.told);
    EXPECT_NE(run.out.find(kFarewell), std::string::npos) << run.out;
  }
}

}  // namespace
