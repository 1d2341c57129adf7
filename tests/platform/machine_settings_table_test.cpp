// The settings table against what is written about it and what reads it:
// the README's tables, the manual page, --help, the word values, and the
// VURO_ variables the project's other programs read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine/settings/settings_table.h"

namespace {

namespace fs = std::filesystem;
using machine::SettingPlace;
using machine::SettingRow;

// The path is taken from the source root fixed at build time. A file that can't be opened gives an
// empty string, so callers must notice missing content themselves.
std::string ReadSource(const fs::path& relative) {
  std::ifstream in(fs::path(VURO_SOURCE_DIR) / relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Only A to Z are changed, whatever the locale, which is enough for the names of settings.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Text of only spaces and tabs gives an empty string. For "  a b " the first kept index is 2 and
// the last 4, so three characters are copied and the inner space stays.
std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// A run of VURO_ name characters at `at`.
std::string NameAt(const std::string& text, size_t at) {
  // The run is [at, end): in "VURO_SCALE=1" it stops at '=' and gives VURO_SCALE. Lower-case
  // letters end it too.
  size_t end = at;
  while (end < text.size() &&
         ((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= '0' && text[end] <= '9') || text[end] == '_'))
    ++end;
  return text.substr(at, end - at);
}

// The words of a manual page's text, its markup's quotes and stops aside.
std::set<std::string> Words(const std::string& text) {
  std::set<std::string> words;
  std::string word;
  // The added space closes the last word, which would otherwise never be inserted.
  for (char c : text + " ") {
    // A full stop parts words even inside a number: 2.5 becomes 2 and 5. A default looked up in
    // this set must therefore hold none of these characters.
    if (std::string_view(" \n\t.,:;()\"").find(c) != std::string_view::npos) {
      if (!word.empty()) words.insert(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// The settings a player is told of: all but the tests' own.
std::map<std::string, const SettingRow*> PlayersSettings() {
  // The map points into the table instead of copying rows, so its pointers are good only as long
  // as the table's storage.
  std::map<std::string, const SettingRow*> rows;
  for (const SettingRow& row : machine::SettingsTable())
    if (row.place != SettingPlace::kTestsOnly) rows[std::string(row.name)] = &row;
  return rows;
}

// The comparison runs both ways: each README row must match a setting of the table, and the
// closing loop finds settings without a row.
TEST(SettingsTable, TheReadmeTablesHoldEverySettingWithItsDefault) {
  const std::string readme = ReadSource("README.md");
  std::set<std::string> seen;
  const auto rows = PlayersSettings();
  std::istringstream lines(readme);
  for (std::string line; std::getline(lines, line);) {
    // | `VURO_NAME` | values | default |
    if (line.rfind("| `VURO_", 0) != 0) continue;
    std::vector<std::string> cells;
    // Starts after the leading bar, and each further bar closes one cell, so a line with four bars
    // gives three cells. A bar within a cell would make a fourth and stop the test below.
    for (size_t at = 1, bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
      cells.push_back(Trim(std::string_view(line).substr(at, bar - at)));
    ASSERT_EQ(cells.size(), 3u) << line;
    // Takes the backquotes off the name; the other two cells keep theirs for the checks below.
    const std::string name = cells[0].substr(1, cells[0].size() - 2), values = cells[1], fallback = cells[2];
    SCOPED_TRACE(name);
    EXPECT_TRUE(seen.insert(name).second) << "listed twice";
    const auto found = rows.find(name);
    ASSERT_NE(found, rows.end()) << "the README lists a setting the table has not";
    const SettingRow& setting = *found->second;
    // A setting without a default may still have words in this cell, but not a backquoted value,
    // which would read as one.
    if (setting.fallback.empty()) {
      EXPECT_NE(fallback.rfind('`', 0), 0u) << "the README gives a default the table has not: " << fallback;
    } else {
      EXPECT_EQ(fallback, "`" + std::string(setting.fallback) + "`");
    }
    // Comparing two truths covers both mistakes: the note missing where it is due, and the note on
    // a setting the file may hold.
    EXPECT_EQ(values.find("environment only") != std::string::npos, setting.place == SettingPlace::kEnvironmentOnly)
        << values;
    // A setting that takes free text has no words and skips this loop. The backquotes keep a word
    // from being found inside a longer one.
    for (std::string_view word : machine::SettingWords(setting))
      EXPECT_NE(values.find("`" + std::string(word) + "`"), std::string::npos) << word;
  }
  for (const auto& [name, row] : rows) EXPECT_EQ(seen.count(name), 1u) << name << " is missing from the README";
}

TEST(SettingsTable, TheManualPageHoldsEverySettingWithItsFileNameAndDefault) {
  const std::string page = ReadSource("packaging/vuro-taplimo.6");
  // The newlines on both sides make the heading a whole line, so the same words within running
  // text don't match.
  const size_t begin = page.find("\n.SH SETTINGS\n");
  ASSERT_NE(begin, std::string::npos);
  // The search for the next heading starts one character on, or it would find this one again. If
  // SETTINGS is the last section, the length is still huge and substr stops at the end of the
  // page.
  const std::string settings = page.substr(begin, page.find("\n.SH ", begin + 1) - begin);
  // An entry: .TP, the name (with the file's name for it in parentheses
  // when the file may hold it), then its text up to the next .TP.
  std::map<std::string, std::string> texts, fileNames;
  for (size_t at = settings.find("\n.TP\n"); at != std::string::npos;) {
    // The separator is five characters long, so head is the first character of the entry's name
    // line.
    const size_t head = at + 5, next = settings.find("\n.TP\n", head);
    const size_t headEnd = settings.find('\n', head);
    const std::string line = settings.substr(head, headEnd - head);
    // Moves on before the check below, whose continue would otherwise repeat the same entry for
    // ever.
    at = next;
    const size_t nameAt = line.find("VURO_");
    if (nameAt == std::string::npos || (line.rfind(".B ", 0) != 0 && line.rfind(".BR ", 0) != 0)) continue;
    const std::string name = NameAt(line, nameAt);
    EXPECT_EQ(texts.count(name), 0u) << name << " listed twice";
    const std::string rest = line.substr(nameAt + name.size());
    // After the name, a line such as .BR VURO_SCALE " (" scale ) leaves 13 characters: 6 before
    // scale and 2 after, so substr(6, 5) gives scale. A tail of another shape is kept whole, so
    // that it fails the comparison below instead of passing as no file name.
    fileNames[name] = rest.rfind(" \" (\" ", 0) == 0 && rest.size() > 8 && rest.substr(rest.size() - 2) == " )"
                          ? rest.substr(6, rest.size() - 8)
                          : rest;
    texts[name] = settings.substr(headEnd, (next == std::string::npos ? settings.size() : next) - headEnd);
  }
  const auto rows = PlayersSettings();
  // Catches entries for names the table lacks or keeps for the tests; the next loop looks the
  // other way, for settings without an entry.
  for (const auto& [name, text] : texts) EXPECT_EQ(rows.count(name), 1u) << name << " is no setting of the table";
  for (const auto& [name, row] : rows) {
    SCOPED_TRACE(name);
    ASSERT_EQ(texts.count(name), 1u) << "missing from the manual page";
    const std::string& text = texts[name];
    // Dropping the five characters of VURO_ and lowering the rest gives the file's name,
    // VURO_SCALE becoming scale. A setting the file may not hold must show nothing after its name.
    EXPECT_EQ(fileNames[name], row->place == SettingPlace::kFileToo ? Lower(name.substr(5)) : "");
    if (!row->fallback.empty()) {
      EXPECT_NE(text.find("default"), std::string::npos) << text;
      // Looked up as a whole word, so a default of 1 is not satisfied by a 10 in the text.
      EXPECT_EQ(Words(text).count(std::string(row->fallback)), 1u) << text;
    }
    for (std::string_view word : machine::SettingWords(*row))
      EXPECT_NE(text.find(std::string(word)), std::string::npos) << word;
  }
}

TEST(SettingsTable, WordsAreFoundInAnyCaseAndNothingElseIs) {
  for (const SettingRow& row : machine::SettingsTable()) {
    // WordOf answers with an index into this list, so the order of the words is part of what is
    // checked.
    const std::vector<std::string_view> words = machine::SettingWords(row);
    SCOPED_TRACE(row.name);
    for (size_t i = 0; i < words.size(); ++i) {
      std::string upper(words[i]), capital(words[i]);
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      capital[0] = upper[0];
      for (const std::string& text : {std::string(words[i]), upper, capital})
        EXPECT_EQ(machine::WordOf(row.name, text), static_cast<int>(i)) << text;
      // A longer text and one with a leading space are both refused: WordOf neither matches by
      // prefix nor trims.
      EXPECT_EQ(machine::WordOf(row.name, std::string(words[i]) + "x"), -1);
      EXPECT_EQ(machine::WordOf(row.name, " " + std::string(words[i])), -1);
    }
    if (!words.empty()) {
      // Unset is the default, which is one of the words.
      EXPECT_EQ(machine::WordOf(row.name, ""), machine::WordOf(row.name, row.fallback));
      // Without this, a default that is not among the words would pass above, as both calls would
      // give -1.
      EXPECT_GE(machine::WordOf(row.name, ""), 0);
    }
  }
  EXPECT_EQ(machine::UnknownWord("VURO_SCALE", "huge"),
            "VURO_SCALE: unknown value 'huge' (sharp, integer, nearest or smooth)");
  EXPECT_EQ(machine::UnknownWord("VURO_VIDEO", "x"), "VURO_VIDEO: unknown value 'x' (sdl or headless)");
  // VURO_MACHINE takes keys and values, so it has no words to list.
  EXPECT_TRUE(machine::SettingWords(*machine::FindSetting("VURO_MACHINE")).empty());
}

TEST(SettingsTable, HelpListsEachPlayersSettingOnceWithinEightyColumns) {
  std::string help;
  // The checks below search both parts joined, so a player's setting may stand in either but only
  // once in the two together.
  for (machine::SettingPart part : {machine::SettingPart::kGame, machine::SettingPart::kWindow})
    help += machine::SettingsHelp(part);
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 78u) << line;
  for (const SettingRow& row : machine::SettingsTable()) {
    SCOPED_TRACE(row.name);
    // The indent and the '=' make the match exact: VURO_CAPTURE is not found in the line of
    // VURO_CAPTURE_FPS.
    const std::string start = "  " + std::string(row.name) + "=";
    const size_t at = help.find(start);
    if (row.place == SettingPlace::kTestsOnly) {
      EXPECT_EQ(at, std::string::npos);
      continue;
    }
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(help.find(start, at + 1), std::string::npos) << "listed twice";
    // One line or more: read as words.
    std::string entry;
    // The entry runs to the next setting or, for the last one, to the end of the help. Line breaks
    // and indents shrink to one space, so a default wrapped onto a second line is still found.
    for (char c : help.substr(at, help.find("\n  VURO_", at) - at)) {
      if (c == '\n') c = ' ';
      if (c != ' ' || entry.empty() || entry.back() != ' ') entry += c;
    }
    if (!row.fallback.empty()) {
      EXPECT_NE(entry.find("(default " + std::string(row.fallback) + ")"), std::string::npos);
    }
    EXPECT_EQ(entry.find("environment only") != std::string::npos, row.place == SettingPlace::kEnvironmentOnly);
  }
}

TEST(SettingsTable, AVuroVariableThatIsNoSettingIsReportedWithTheLikelySetting) {
  struct Case {
    std::vector<const char*> environment;
    std::vector<std::string> reports;
  };
  // VURO_FULSCREN lacks two letters and gets a hint; VURO_VS lacks three of VURO_VSYNC and gets
  // none. An entry without '=' is accepted, and names that don't begin with exactly VURO_ are
  // passed over.
  const Case cases[] = {
      {{"HOME=/home/p", "VURO_SCALE=integer", "VURO_VIDEO", "VURO_FAULTS=cut=3"}, {}},
      {{"VURO_SCAL=integer"}, {"VURO_SCAL is no setting and is ignored (VURO_SCALE?)"}},
      {{"VURO_FULSCREN=1", "VURO_VIDOE=headless"},
       {"VURO_FULSCREN is no setting and is ignored (VURO_FULLSCREEN?)",
        "VURO_VIDOE is no setting and is ignored (VURO_VIDEO?)"}},
      {{"VURO_SPEED=fast", "VURO_=1"},
       {"VURO_SPEED is no setting and is ignored", "VURO_ is no setting and is ignored"}},
      {{"VURO_FAULT=cut=3"}, {"VURO_FAULT is no setting and is ignored"}},  // no hint of the tests' own
      // Two edits away is a typo; three is another name.
      {{"VURO_SCA=integer"}, {"VURO_SCA is no setting and is ignored (VURO_SCALE?)"}},
      {{"VURO_VS=1"}, {"VURO_VS is no setting and is ignored"}},
      {{"vuro_scale=integer", "XVURO_SCALE=1"}, {}},
      {{"VURO_JOBS=4", "VURO_SKIP_SANITIZE=1", "VURO_BOARD_PORT=9000", "VURO_KEEP_TEST_FILES=1"}, {}},
      // Every setting of vuro-board's is its own to check.
      {{"VURO_BOARD_VERIFIERS=4", "VURO_BOARD_CONFIG=/etc/b.conf", "VURO_BOARD_WAIT=100"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<char*> environment;
    // The cast only fits the type of environ; these are string literals, so the function called
    // must not write to them.
    for (const char* entry : c.environment) environment.push_back(const_cast<char*>(entry));
    // The list carries no length: the null pointer marks its end, as in environ.
    environment.push_back(nullptr);
    EXPECT_EQ(machine::UnknownSettingsIn(environment.data()), c.reports) << c.environment.front();
  }
  EXPECT_TRUE(machine::UnknownSettingsIn(nullptr).empty());
}

// Every VURO_ variable a script, vuro-board or a test reads from its
// environment is a setting or known as another program's: a player who
// runs `VURO_JOBS=4 ./test` sees no report of it.
TEST(SettingsTable, WhatTheProjectsOtherProgramsReadIsNoTypo) {
  // The empty extension lets in scripts that have none.
  const std::set<std::string> kScripts = {".cpp", ".h", ".sh", ".mjs", ".js", ".py", ""};
  std::vector<fs::path> files = {"test", "play"};
  for (const char* folder : {"board", "tests", "tools", "packaging", ".ci"}) {
    const fs::path root = fs::path(VURO_SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && it->path().filename() == "node_modules") {
        // Keeps the iterator from entering the folder; skipping the entry alone would still walk
        // through it.
        it.disable_recursion_pending();
      } else if (it->is_regular_file() && kScripts.count(it->path().extension().string()) != 0) {
        // Stored relative to the root because ReadSource puts the root in front again.
        files.push_back(fs::relative(it->path(), VURO_SOURCE_DIR));
      }
    }
  }
  std::set<std::string> names;
  for (const fs::path& file : files) {
    const std::string text = ReadSource(file);
    // Read as getenv("NAME"), process.env.NAME, ${NAME:-...} or ${NAME}
    // (not ${NAME[@]}: a shell array is no environment variable).
    for (const std::string_view reader : {"getenv(\"", "process.env.", "${"}) {
      for (size_t at = text.find(reader); at != std::string::npos; at = text.find(reader, at + 1)) {
        const size_t nameAt = at + reader.size();
        // nameAt may equal the size of the text, where compare sees an empty piece and the match
        // is dropped.
        if (text.compare(nameAt, 5, "VURO_") != 0) continue;
        const std::string name = NameAt(text, nameAt);
        const char after = nameAt + name.size() < text.size() ? text[nameAt + name.size()] : '\0';
        // Only the shell form looks at the next character: ${VURO_X[@]} has '[' there and is left
        // out. The other two forms have already shown that the environment is read.
        if (reader != "${" || after == ':' || after == '}' || after == '-') names.insert(name);
      }
    }
  }
  // If the scan found nothing, the loop below would pass without checking anything; one name known
  // to be read guards against that.
  EXPECT_TRUE(names.count("VURO_JOBS")) << "the scan finds ./test's variables";
  for (const std::string& name : names) {
    const std::string entry = name + "=1";
    // One variable at a time, so a failure names the culprit. The array points into entry, which
    // must live until the call is over.
    char* environment[] = {const_cast<char*>(entry.c_str()), nullptr};
    EXPECT_TRUE(machine::UnknownSettingsIn(environment).empty()) << name;
  }
}

}  // namespace
