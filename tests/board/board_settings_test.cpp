// vuro-board's settings table: where a value comes from, the errors for
// typos and bad lines, and the texts (--help, the manual page, the shipped
// settings file) held to the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/settings.h"

namespace {

using Values = std::map<std::string, board::SettingValue, std::less<>>;

// A path that cannot be opened gives an empty string and no error, so a caller that needs the file
// has to check for empty itself.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds the null-ended pointer array a process gets as its environment. The pointers lead into
// the caller's strings, so entries has to outlive the result and must not grow or be edited while
// it is in use. It is taken by non-const reference because data() then gives the writable char*
// that is wanted.
std::vector<char*> Environment(std::vector<std::string>& entries) {
  std::vector<char*> pointers;
  for (std::string& entry : entries) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Splits at newlines and drops them. A newline at the very end adds no empty last line, while a
// carriage return would stay on its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "# name = value" -> "name"; empty for any other line.
std::string CommentedSetting(const std::string& line) {
  // "# port = 8771" has " =" at index 6, so the name is the four characters from index 2, "port".
  // When " =" stands at index 2 itself there is no name in between, and the line counts as prose.
  if (line.rfind("# ", 0) != 0) return {};
  const size_t end = line.find(" =", 2);
  if (end == std::string::npos || end == 2) return {};
  const std::string name = line.substr(2, end - 2);
  // Prose can hold " =" too. A space, capital or digit before it shows that the line is a sentence
  // and not a setting, and the answer is then empty.
  const bool word = std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
  return word ? name : std::string();
}

// Runs flags, variables and file text through their readers and then checks the values, as one
// start of the server would. Errors are appended in that order and not cleared, so a caller may
// gather several runs in one vector. The file argument is the text itself, not a path.
board::BoardSettingsIn Read(std::vector<std::string> args, std::vector<std::string> environment,
                            const std::string& file, std::vector<std::string>& errors) {
  const board::Arguments arguments = board::ReadArguments(args, errors);
  std::vector<std::string> unknown;
  // The temporary pointer vector lives to the end of this statement, which covers the call. The
  // strings it points into are this function's own copy.
  auto variables = board::ReadEnvironment(Environment(environment).data(), unknown);
  errors.insert(errors.end(), unknown.begin(), unknown.end());
  board::BoardSettingsIn settings(arguments.flags, std::move(variables),
                                  board::ReadSettingsFile(file, "f.conf", errors));
  settings.Check(errors);
  return settings;
}

// Each case adds a stronger source while the weaker ones stay set, so a wrong order shows up as
// the wrong port and the wrong origin.
TEST(BoardSettings, TheFlagWinsOverTheVariableAndTheVariableOverTheFile) {
  struct Case {
    std::vector<std::string> args, environment;
    std::string file;
    std::string port, origin;  // the value in force and where it came from
  } cases[] = {
      {{}, {}, "", "8771", ""},
      {{}, {}, "port = 9001\n", "9001", "f.conf:1: port"},
      {{}, {"VURO_BOARD_PORT=9002"}, "port = 9001\n", "9002", "VURO_BOARD_PORT"},
      {{"--port", "9003"}, {"VURO_BOARD_PORT=9002"}, "port = 9001\n", "9003", "--port"},
      {{"--port=9004"}, {}, "port = 9001\n", "9004", "--port"},
      // An empty variable is as if unset, as the game's are.
      {{}, {"VURO_BOARD_PORT="}, "\n\n  PORT = 9005  # a comment\n", "9005", "f.conf:3: port"},
      {{"reverify", "--port", "9006"}, {}, "", "9006", "--port"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    const board::BoardSettingsIn settings = Read(c.args, c.environment, c.file, errors);
    // The streamed message is evaluated when the check fails, so front() is not reached while the
    // vector is empty.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(settings.Text("port"), c.port) << c.file;
    // Find gives null when no source sets the name. Text still answers with the table's default
    // then, 8771 for the port, and the case states an empty origin.
    const board::SettingValue* value = settings.Find("port");
    EXPECT_EQ(value ? value->origin : "", c.origin) << c.port;
  }
  // Every setting's three names.
  for (const board::BoardSettingRow& row : board::BoardSettings()) {
    std::string name(row.name), variable = "VURO_BOARD_";
    // rate-burst becomes VURO_BOARD_RATE_BURST: hyphens turn into underscores and letters into
    // capitals.
    for (char c : name) variable += c == '-' ? '_' : static_cast<char>(std::toupper(c));
    EXPECT_EQ(board::VariableOf(row), variable);
    // Any text will do but a list of proxies, which must be addresses.
    const std::string value = row.name == "trusted-proxy"             ? "10.0.0.0/8"
                              : row.kind == board::SettingKind::kText ? "x"
                                                                      : "1";
    std::vector<std::string> errors;
    // A switch takes no value on the command line. Its bare flag has to read back as "1", the same
    // text the variable and the file spell out.
    const std::vector<std::string> flag = row.kind == board::SettingKind::kSwitch
                                              ? std::vector<std::string>{"--" + name}
                                              : std::vector<std::string>{"--" + name, value};
    // One source is set for each read, so a source that fails to deliver cannot hide behind
    // another.
    EXPECT_EQ(Read(flag, {}, "", errors).Text(name), value) << name;
    EXPECT_EQ(Read({}, {variable + "=" + value}, "", errors).Text(name), value) << name;
    if (row.inFile) {
      std::string underscores = name;
      // The file takes both spellings, rate-burst and rate_burst.
      std::replace(underscores.begin(), underscores.end(), '-', '_');
      EXPECT_EQ(Read({}, {}, name + " = " + value, errors).Text(name), value) << name;
      EXPECT_EQ(Read({}, {}, underscores + " = " + value, errors).Text(name), value) << name;
    }
    EXPECT_TRUE(errors.empty()) << name << ": " << errors.front();
  }
}

// A typo must give one message and no more: the "4" after --verifers is not reported as an unknown
// command as well. The suggestion keeps the form of its source, a flag with its dashes, a variable
// with its prefix, and a file name with hyphens even where underscores were typed.
TEST(BoardSettings, TyposAreNamedWithTheLikelySetting) {
  struct Case {
    std::vector<std::string> args, environment;
    std::string file, error;
  } cases[] = {
      {{"--verifers", "4"}, {}, "", "unknown option --verifers (--verifiers?)"},
      {{"--prot=1"}, {}, "", "unknown option --prot (--port?)"},
      {{"--rate-burts", "2"}, {}, "", "unknown option --rate-burts (--rate-burst?)"},
      {{"--colour"}, {}, "", "unknown option --colour (see --help)"},
      {{}, {"VURO_BOARD_DATABSE=x"}, "", "VURO_BOARD_DATABSE is no setting (VURO_BOARD_DATABASE?)"},
      {{}, {}, "\nwall-secs = 3\n", "f.conf:2: unknown setting 'wall-secs' (wall-seconds?)"},
      {{}, {}, "cpu_secnods = 3\n", "f.conf:1: unknown setting 'cpu_secnods' (cpu-seconds?)"},
      {{}, {}, "VURO_BOARD_PORT = 1\n", "f.conf:1: write 'port', the name without VURO_BOARD_"},
      {{"serv"}, {}, "", "unknown command 'serv' (serve, backup FILE or reverify)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    Read(c.args, c.environment, c.file, errors);
    // Comparing the whole vector fails on an extra message as well as on a missing or different
    // one.
    EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.error;
  }
  // The game's own variable of that prefix is no typo of the server's.
  std::vector<std::string> errors;
  Read({}, {"VURO_BOARD_WAIT=100", "VURO_BOARD=http://x"}, "", errors);
  EXPECT_TRUE(errors.empty());
}

// The one flag that writes to the table goes with reverify alone.
TEST(BoardSettings, FillPicturesGoesWithReverifyOnly) {
  struct Case {
    std::vector<std::string> args;
    // What the parser stores, which is true even where the command is wrong. A true value alone
    // does not mean that the arguments were accepted; the errors say that.
    bool fill;
    std::vector<std::string> errors;
  } cases[] = {
      {{"reverify"}, false, {}},
      {{"reverify", "--fill-pictures"}, true, {}},
      {{"--fill-pictures", "--verifiers", "2", "reverify"}, true, {}},
      {{"--fill-pictures"}, true, {"--fill-pictures goes with reverify"}},
      {{"backup", "copy", "--fill-pictures"}, true, {"--fill-pictures goes with reverify"}},
      {{"reverify", "--fill-picture"}, false, {"unknown option --fill-picture (see --help)"}},
  };
  // The flag may stand before or after the command and among other options. --fill-picture, one
  // letter short, is pointed to --help and gets no suggestion, unlike the misspelt settings above.
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    const board::Arguments arguments = board::ReadArguments(c.args, errors);
    EXPECT_EQ(arguments.fillPictures, c.fill) << c.args.back();
    EXPECT_EQ(errors, c.errors) << c.args.back();
  }
}

TEST(BoardSettings, EveryBadLineIsReportedWithItsNumber) {
  const std::string file =
      "# the settings\n"                // 1
      "host = 0.0.0.0\n"                // 2 good
      "port = 80000\n"                  // 3 out of range
      "verifiers = 0\n"                 // 4 below the least
      "queue = lots\n"                  // 5 no number
      "just words\n"                    // 6
      "host = ::\n"                     // 7 twice
      "config = /other.conf\n"          // 8 not in the file
      "rate-exempt-loopback = maybe\n"  // 9
      "= 5\n"                           // 10
      "\xEF\xBB\xBFport = 1\n"          // 11: a byte order mark is only the first line's
      "rate-burst = 3\r\n";             // 12 good, CRLF
  std::vector<std::string> errors;
  // A bad value is reported in each source, not just in the one that wins. The port is wrong in
  // the file and in the flag, the queue in the file and in the variable, which makes four
  // messages.
  const board::BoardSettingsIn settings = Read({"--memory-mb", "0", "--port", "-1"}, {"VURO_BOARD_QUEUE=x"}, file,
                                               errors);
  const std::vector<std::string> expected = {
      "f.conf:3: port: not a whole number from 0 to 65535: '80000'",
      "f.conf:4: verifiers: not a whole number from 1 to 256: '0'",
      "f.conf:5: queue: not a whole number from 0 to 100000: 'lots'",
      "f.conf:6: 'just words' is not NAME = value",
      "f.conf:7: host is set already on line 2",
      "f.conf:8: config names the settings file itself: give it as --config or VURO_BOARD_CONFIG",
      "f.conf:9: rate-exempt-loopback: not 0 or 1: 'maybe'",
      "f.conf:10: '= 5' is not NAME = value",
      "f.conf:11: unknown setting '\xEF\xBB\xBFport'",
      "--memory-mb: not a whole number from 1 to 1048576: '0'",
      "--port: not a whole number from 0 to 65535: '-1'",
      "VURO_BOARD_QUEUE: not a whole number from 0 to 100000: 'x'",
  };
  // Multisets leave the order of the messages open but keep their number, so a message given twice
  // fails.
  std::multiset<std::string> got(errors.begin(), errors.end()), want(expected.begin(), expected.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(settings.Text("host"), "0.0.0.0");
  EXPECT_EQ(settings.Number("rate-burst"), 3);
}

// Every row, and nothing else, in --help, the manual page and the shipped
// settings file; the defaults written where the row has a plain one.
TEST(BoardSettings, HelpManualPageAndSettingsFileFollowTheTable) {
  const std::string help = board::BoardHelp();
  const std::string page = Slurp(VURO_SOURCE_DIR "/packaging/vuro-board.8");
  const std::string conf = Slurp(VURO_SOURCE_DIR "/packaging/vuro-board.conf");
  // Slurp gives an empty string for a file it could not open, and the checks below would then fail
  // with misleading messages.
  ASSERT_FALSE(page.empty());
  ASSERT_FALSE(conf.empty());
  // A missing SETTINGS heading gives npos, the largest size_t, which fails the ASSERT_LT. Flags
  // named outside this section are not held to the table.
  const size_t settingsAt = page.find(".SH SETTINGS"), filesAt = page.find(".SH FILES");
  ASSERT_LT(settingsAt, filesAt);
  const std::string settingsSection = page.substr(settingsAt, filesAt - settingsAt);
  // The manual page writes a hyphen as \-, so rate-burst is looked up as rate\-burst.
  auto roff = [](std::string_view name) {
    std::string out;
    for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
  };
  std::set<std::string> rows;
  for (const board::BoardSettingRow& row : board::BoardSettings()) {
    const std::string name(row.name);
    rows.insert(name);
    EXPECT_NE(help.find("  --" + name + (row.value.empty() ? "" : " " + std::string(row.value))), std::string::npos)
        << name;
    // The newline or the opening quote after the name ends it, so a setting whose name begins
    // another's cannot match the longer one.
    std::string marker = row.value.empty() ? ".B \\-\\-" + roff(name) + "\n" : ".BI \\-\\-" + roff(name) + " \"";
    const size_t at = settingsSection.find(marker);
    ASSERT_NE(at, std::string::npos) << "the manual page has no " << name;
    // An entry runs to the next .TP. After the last one find gives npos, and substr cuts the huge
    // length down to the end of the section.
    const std::string entry = settingsSection.substr(at, settingsSection.find(".TP", at) - at);
    EXPECT_NE(entry.find(".BR " + board::VariableOf(row)), std::string::npos) << name;
    if (row.kind != board::SettingKind::kText) {
      EXPECT_NE(entry.find("Default: " + std::string(row.fallback)), std::string::npos) << name;
    }
    // Holds both ways: a row allowed in the file needs its commented line, and a row that is not
    // allowed must have none.
    EXPECT_EQ(conf.find("\n# " + name + " =") != std::string::npos, row.inFile) << "the settings file and " << name;
  }
  // Nothing the table lacks.
  for (const std::string& line : Lines(settingsSection)) {
    for (const std::string_view lead : {".B \\-\\-", ".BI \\-\\-"}) {
      if (line.rfind(lead, 0) != 0) continue;
      // The name ends at a space or quote. A switch has neither, so the rest of its line is the
      // name. The loop below then turns each \- back into a hyphen.
      std::string name = line.substr(lead.size(), line.find_first_of(" \"", lead.size()) - lead.size());
      for (size_t at; (at = name.find("\\-")) != std::string::npos;) name.replace(at, 2, "-");
      EXPECT_TRUE(rows.count(name)) << "the manual page names --" << name;
    }
  }
  std::string taken;
  for (const std::string& line : Lines(conf)) {
    const std::string name = CommentedSetting(line);
    EXPECT_TRUE(name.empty() || rows.count(name)) << "the settings file names " << name;
    // Every line taken in but the second example of the database.
    if (line.rfind("# database = postgresql", 0) == 0) continue;
    // "# port = 8771" goes in as "port = 8771", and other lines stay as they are. Both database
    // examples together would be an error, since a name may be set once.
    taken += (name.empty() ? line : line.substr(2)) + "\n";
  }
  for (const std::string& line : Lines(help)) {
    if (line.rfind("  --", 0) != 0) continue;
    const std::string name = line.substr(4, line.find_first_of(" ,", 4) - 4);
    // These two are options of the command line without a row in the table.
    EXPECT_TRUE(rows.count(name) || name == "check-config" || name == "version") << "--help names --" << name;
  }
  // The shipped file is good as it is, and with every line taken in.
  std::vector<std::string> errors;
  board::ReadSettingsFile(conf, "vuro-board.conf", errors);
  EXPECT_TRUE(errors.empty()) << errors.front();
  // The one row missing from the file is config, which the file refuses. Another row with inFile
  // false would change this count.
  EXPECT_EQ(board::ReadSettingsFile(taken, "vuro-board.conf", errors).size(), rows.size() - 1);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
