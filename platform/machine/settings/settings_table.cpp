/*
 * Describes the settings in one constant table and derives the other answers from it: lookup by
 * name, the list of allowed words, the position of a given word, the help text and the report on
 * misspelt variables. A row's values string does double duty, since it is printed in the help and
 * also split at its bars into the words a reader accepts. The order of those words is part of the
 * contract, because callers turn a position into their own choice. Nothing here changes after
 * start, so returned rows and words stay valid for the whole run.
 */
#include "platform/machine/settings/settings_table.h"

#include <algorithm>
#include <string>

#include "board/core/edit_distance.h"
#include "board/core/help_text.h"
#include "board/core/shown_text.h"

namespace machine {

namespace {

// Short names that let a table row stay compact.
constexpr SettingPart kGame = SettingPart::kGame;
constexpr SettingPart kWindow = SettingPart::kWindow;
constexpr SettingPlace kFileToo = SettingPlace::kFileToo;
constexpr SettingPlace kEnvironmentOnly = SettingPlace::kEnvironmentOnly;
constexpr SettingPlace kTestsOnly = SettingPlace::kTestsOnly;

// In --help's order. A new setting is one row here and its reader.
// One row a line, as the table is read.
// clang-format off
constexpr SettingRow kSettings[] = {
    {"VURO_VIDEO", "sdl|headless", "sdl", "a window, or none and virtual time", kGame, kFileToo, ""},
    {"VURO_INPUT", "FILE", "", "input script (headless) or a replay to watch", kGame, kFileToo, ""},
    {"VURO_RECORD", "FILE", "", "the session's input written as a replay", kGame, kFileToo, ""},
    {"VURO_CAPTURE", "FILE.gif", "", "every frame shown, as an animated GIF", kGame, kFileToo, ""},
    {"VURO_CLOCK", "'YYYY-MM-DD HH:MM:SS'", "", "the emulated date and time at start", kGame, kFileToo, ""},
    {"VURO_MACHINE", "key=value,...", "",
     "cpu, family, maxleaf, windows, dos, vga, mouse, memory: the emulated PC's answers", kGame, kFileToo, ""},
    {"VURO_CAPTURE_FPS", "70|35", "70", "35: every other frame, for the web", kGame, kFileToo, ""},
    {"VURO_CAPTURE_FROM", "SECONDS", "", "the capture starts at this moment of emulated time (42.5)", kGame,
     kFileToo, ""},
    {"VURO_CAPTURE_TO", "SECONDS", "", "and ends at this one: a clip", kGame, kFileToo, ""},
    {"VURO_SIGNATURE_SHOTS", "NAME", "",
     "at each signature, the screen as NAME-1.png, NAME-2.png, ... and a line of NAME.txt saying whose and when",
     kGame, kFileToo, ""},
    {"VURO_BOARD", "URL", "", "the world table: each signed game's replay goes to URL/api/entries in the "
     "background (prefer https://); unsent ones wait in unsent/", kGame, kFileToo, ""},
    {"VURO_BOARD_WAIT", "MS", "2000", "how long the end waits for a replay still being sent, at most 60000", kGame,
     kFileToo, ""},
    {"VURO_BOARD_NAMES", "public|private", "public",
     "private: the replay sent names nobody of the starting hiscore table (each ANONYMOUS)", kGame, kFileToo, ""},
    {"VURO_CONFIG", "FILE", "", "the settings file (below)", kGame, kEnvironmentOnly,
     "names the settings file itself; set it in the environment"},
    {"VURO_FAULTS", "fail=N:ERROR,cut=N,close=N", "", "faults of the file layer", kGame, kTestsOnly,
     "is for the tests only; set it in the environment"},
    {"VURO_WATCH_ENGINE", "FD", "", "the copies of a watched replay", kGame, kTestsOnly,
     "is the window's own, for the copies of a watched replay"},
    {"VURO_SCALE", "sharp|integer|nearest|smooth", "sharp", "how the picture is enlarged", kWindow, kFileToo, ""},
    {"VURO_FULLSCREEN", "0|1", "0", "desktop fullscreen at start", kWindow, kFileToo, ""},
    {"VURO_VSYNC", "0|1", "1", "present at the monitor's refresh", kWindow, kFileToo, ""},
    {"VURO_MOUSE", "relative|pointer", "relative",
     "aim by captured motion, or where the pointer is", kWindow, kFileToo, ""},
    {"VURO_MOUSE_SENSITIVITY", "N", "1", "mickeys per host pixel, up to 100", kWindow, kFileToo, ""},
    {"VURO_PAD_SPEED", "N", "1", "gamepad stick speed, up to 10", kWindow, kFileToo, ""},
    {"VURO_PAUSE_HIDDEN", "0|1", "1", "pause while the window is hidden", kWindow, kFileToo, ""},
    {"VURO_WATCH_FROM", "SECONDS", "", "a replay watched in the window starts at this moment (42.5)", kWindow,
     kEnvironmentOnly, "says where one replay is watched from; set it in the environment"},
    {"VURO_NO_TERMINAL", "1", "", "a fatal error at the start shows a message box too",
     kWindow, kEnvironmentOnly, "says how the program was started; set it in the environment"},
};
// clang-format on

// Read by the project's other programs, never by the game: ./test, ./play
// and the tests. Set for them, they are no typo of the game's.
constexpr std::string_view kOtherPrograms[] = {
    "VURO_JOBS",
    "VURO_SKIP_WEB",
    "VURO_SKIP_SANITIZE",
    "VURO_SKIP_FUZZ",
    "VURO_SKIP_FORMAT",
    "VURO_FUZZ_SECONDS",  // ./test
    "VURO_WEB_PORT",      // ./play web
    "VURO_KEEP_TEST_FILES",
    "VURO_CHROMIUM",
    "VURO_VIRTUAL_GAMEPAD_FD",  // the tests
};

// Matched with exact case, so a variable such as vuro_scale is passed over in silence by
// UnknownSettingsIn.
constexpr std::string_view kPrefix = "VURO_";
// vuro-board's settings (board/settings.cpp), which it checks itself; the
// game's own VURO_BOARD_WAIT is a row above and found first.
constexpr std::string_view kBoardPrefix = "VURO_BOARD_";

char LowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The size test comes first because std::equal is given no end for b and would otherwise read past
// it.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerCase(x) == LowerCase(y); });
}

// Lowercase letters and digits only. This tells literal values such as sharp or 70 from
// placeholders such as FILE or SECONDS, so a new row's literal words must be written in lowercase.
bool IsWord(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace

std::span<const SettingRow> SettingsTable() { return kSettings; }

// The match is exact, so callers pass the full uppercase name with its prefix. The pointer refers
// to the constant table and needs no release.
const SettingRow* FindSetting(std::string_view name) {
  for (const SettingRow& row : kSettings)
    if (row.name == name) return &row;
  return nullptr;
}

std::vector<std::string_view> SettingWords(const SettingRow& row) {
  std::vector<std::string_view> words;
  std::string_view rest = row.values;
  while (true) {
    const size_t bar = rest.find('|');
    // Without a further bar, bar is npos and substr takes all that is left, so the last word is
    // stored before the loop ends.
    words.push_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  // A single item is no choice: the lone 1 of VURO_NO_TERMINAL gives an empty list, as does FILE.
  // For 0|1 the result is the two words 0 and 1.
  if (words.size() < 2 || !std::all_of(words.begin(), words.end(), IsWord)) return {};
  return words;
}

int WordOf(std::string_view name, std::string_view text) {
  const SettingRow* row = FindSetting(name);
  if (row == nullptr) return -1;
  // An empty text stands for the default: for VURO_VSYNC it becomes 1, which is at position 1 of
  // 0|1. A row with no default keeps the empty text, which matches no word.
  if (text.empty()) text = row->fallback;
  const std::vector<std::string_view> words = SettingWords(*row);
  // The position follows the order in the row's values, and ChooseWord uses it as an index into
  // its choices. Reordering the words of a row means reordering the choices of its reader too.
  for (size_t i = 0; i < words.size(); ++i)
    if (SameLetters(words[i], text)) return static_cast<int>(i);
  return -1;
}

std::string UnknownWord(std::string_view name, std::string_view text) {
  std::string list;
  const SettingRow* row = FindSetting(name);
  const std::vector<std::string_view> words = row == nullptr ? std::vector<std::string_view>() : SettingWords(*row);
  for (size_t i = 0; i < words.size(); ++i) {
    // The last word is joined with "or" and the earlier ones with commas, so two words give "sdl
    // or headless" and four give "sharp, integer, nearest or smooth".
    if (i > 0) list += i + 1 == words.size() ? " or " : ", ";
    list += words[i];
  }
  return std::string(name) + ": unknown value " + board::Quoted(text) + " (" + list + ")";
}

std::string SettingsHelp(SettingPart part) {
  constexpr size_t kHelpColumn = 31, kWidth = 78;
  std::string out;
  for (const SettingRow& row : kSettings) {
    // Settings for the tests are left out of the help here, though FindSetting still knows them.
    if (row.part != part || row.place == kTestsOnly) continue;
    std::string line = "  " + std::string(row.name) + "=" + std::string(row.values);
    // Pads to column 31, but keeps at least two blanks. The text for VURO_VSYNC=0|1 is 16
    // characters with its indent and gets 15 blanks; the one for VURO_SCALE is 41 and gets just
    // two, so its help starts further right.
    line += std::string(line.size() + 2 > kHelpColumn ? 2 : kHelpColumn - line.size(), ' ');
    std::string help(row.help);
    if (!row.fallback.empty()) help += " (default " + std::string(row.fallback) + ")";
    if (row.place == kEnvironmentOnly) help += "; environment only";
    out += line + board::WrappedHelp(help, line.size(), kHelpColumn, kWidth) + "\n";
  }
  return out;
}

std::vector<std::string> UnknownSettingsIn(char* const* environment) {
  std::vector<std::string> unknown;
  // Both a null environment and an empty one give an empty result.
  for (; environment != nullptr && *environment != nullptr; ++environment) {
    const std::string_view entry = *environment;
    // An entry without an equals sign is taken whole as the name, since find then returns npos.
    const std::string_view name = entry.substr(0, entry.find('='));
    // Passes over names outside the prefix, names in the table, those of the other programs, and
    // whatever starts with VURO_BOARD_. A misspelt VURO_BOARD_WAIT is therefore not reported here.
    if (name.substr(0, kPrefix.size()) != kPrefix || FindSetting(name) != nullptr ||
        std::find(std::begin(kOtherPrograms), std::end(kOtherPrograms), name) != std::end(kOtherPrograms) ||
        name.substr(0, kBoardPrefix.size()) == kBoardPrefix)
      continue;
    std::string report = board::ShownText(name) + " is no setting and is ignored";
    const SettingRow* nearest = nullptr;
    size_t best = 3;  // more edits than this is no typo
    for (const SettingRow& row : kSettings) {
      if (row.place == kTestsOnly) continue;
      const size_t edits = board::EditDistance(name, row.name);
      // The comparison is strict, so a row two edits away is suggested and one three away is not.
      // On a tie the row that stands earlier in the table wins.
      if (edits < best) {
        best = edits;
        nearest = &row;
      }
    }
    if (nearest != nullptr) report += " (" + std::string(nearest->name) + "?)";
    unknown.push_back(std::move(report));
  }
  return unknown;
}

}  // namespace machine
