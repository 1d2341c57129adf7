/*
 * Reads the server's settings from flags, environment variables and the settings file, all against
 * one table of rows that also makes the help text. Each reader returns a map from a setting's
 * table name to its value and its origin, and BoardSettingsIn searches the three maps in order of
 * precedence. Mistakes are collected as texts in the caller's lists instead of ending the reading,
 * so one pass can report many. The file's values are checked while it is read, those of flags and
 * variables only in Check, so call Check before relying on Number or Switch.
 */
#include "board/settings.h"

#include <algorithm>

#include "board/core/edit_distance.h"
#include "board/core/help_text.h"
#include "board/core/settings_lines.h"
#include "board/core/shown_text.h"
#include "board/http/forwarded.h"
#include "board/query.h"

namespace board {

namespace {

// These short names keep the rows below readable. A row gives the name, the word for its value in
// the help, the default as text, the help, the kind, the lowest and highest number, and whether
// the file may set it. The range counts for kNumber alone; CheckValue returns before it for the
// other kinds.
constexpr SettingKind kText = SettingKind::kText;
constexpr SettingKind kNumber = SettingKind::kNumber;
constexpr SettingKind kSwitch = SettingKind::kSwitch;

// In --help's order. A new setting is one row here and its reader in main.cpp.
constexpr BoardSettingRow kRows[] = {
    {"config", "FILE", "the installed prefix's /etc/vuro-board.conf, when there", "the settings file", kText, 0, 0,
     false},
    {"host", "ADDRESS", "127.0.0.1", "address to listen on", kText, 0, 0, true},
    {"port", "N", "8771", "port to listen on; 0: any free port", kNumber, 0, 65535, true},
    {"port-file", "FILE", "", "write the port bound to FILE", kText, 0, 0, true},
    {"database", "WHERE", "$STATE_DIRECTORY/board.sqlite, else $XDG_DATA_HOME/vuro-taplimo/board.sqlite",
     "an SQLite file, or postgresql://...", kText, 0, 0, true},
    {"vuro", "FILE", "the game installed or built with this server", "the game's binary", kText, 0, 0, true},
    {"data", "DIR", "the game's installed or built data/", "the game's data files", kText, 0, 0, true},
    {"site", "DIR", "build-web/site of the source tree; none installed",
     "the browser build, served under /play/; empty: none", kText, 0, 0, true},
    {"work", "DIR", "$RUNTIME_DIRECTORY, else $TMPDIR, else /tmp", "where scratch folders are made", kText, 0, 0, true},
    {"verifiers", "N", "the number of cores", "verifications at once", kNumber, 1, 256, true},
    {"queue", "N", "2 x verifiers", "submissions waiting for a verifier before 503", kNumber, 0, 100000, true},
    {"cpu-seconds", "N", "10", "processor time a verification may take", kNumber, 1, 3600, true},
    {"wall-seconds", "N", "30", "real time a verification may take", kNumber, 1, 3600, true},
    {"memory-mb", "N", "512", "address space of a verification (not applied in ASan builds)", kNumber, 1, 1 << 20,
     true},
    {"picture-kb", "N", "64",
     "largest picture of a signed screen kept with its entry, in KiB; a larger one is dropped, not the entry; 0: none",
     kNumber, 0, 1024, true},
    {"rate-per-minute", "N", "10", "submissions an address may make a minute; 0: no limit", kNumber, 0, 1000000, true},
    {"rate-burst", "N", "10", "submissions an address may make at once", kNumber, 1, 1000000, true},
    {"reads-per-minute", "N", "1200", "reads of the API and the page an address may make a minute; 0: no limit",
     kNumber, 0, 1000000, true},
    {"connections", "N", "4096", "connections open at once", kNumber, 1, 1000000, true},
    {"connections-per-address", "N", "64", "connections open at once from one address", kNumber, 1, 1000000, true},
    {"rate-addresses", "N", "100000", "addresses each rate limit keeps track of", kNumber, 1, 100000000, true},
    {"request-seconds", "N", "20", "a request's time from its first byte to its last", kNumber, 1, 3600, true},
    {"idle-seconds", "N", "5", "a kept-alive connection's wait for its next request", kNumber, 1, 3600, true},
    {"trusted-proxy", "CIDR", "",
     "believe X-Forwarded-For from these addresses (the flag repeated, or a list with commas)", kText, 0, 0, true},
    {"rate-exempt-loopback", "", "0", "no rate limit for 127.0.0.1 and ::1 (tests)", kSwitch, 0, 1, true},
};

constexpr std::string_view kPrefix = "VURO_BOARD_";
// The game's own variable of that prefix (platform/machine/settings/settings_table.cpp).
constexpr std::string_view kGameVariables[] = {"VURO_BOARD_WAIT"};

// "Cpu_Seconds" -> "cpu-seconds": the file and the variables write '_'.
std::string Canonical(std::string_view name) {
  std::string out(name);
  // Names in the table are lower case with '-', so after this step plain equality finds them. Only
  // ASCII letters are lowered, whatever the locale.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  return out;
}

// The tail of an error message: " (port?)" for "prot", nothing where no row is near enough.
std::string Likely(std::string_view name) {
  const BoardSettingRow* nearest = NearestBoardSetting(name);
  return nearest ? " (" + std::string(nearest->name) + "?)" : "";
}

}  // namespace

std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  // Equality is let in so that the text after the last comma gets its turn. For "a, b," the pieces
  // start at 0, 2 and 5; the last is empty and dropped, and start becomes 6, which ends the loop.
  while (start <= text.size()) {
    // Where no comma is left, find gives npos; the minimum turns that into the end of the text.
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view item = TrimSettingBlanks(text.substr(start, comma - start));
    if (!item.empty()) items.emplace_back(item);
    start = comma + 1;
  }
  return items;
}

std::span<const BoardSettingRow> BoardSettings() { return kRows; }

// Takes any spelling Canonical evens out, such as "CPU_SECONDS". The row returned is part of the
// constant table, so the pointer stays good; null means no such setting.
const BoardSettingRow* FindBoardSetting(std::string_view name) {
  const std::string canonical = Canonical(name);
  for (const BoardSettingRow& row : kRows)
    if (row.name == canonical) return &row;
  return nullptr;
}

// The way back from Canonical: "port-file" becomes VURO_BOARD_PORT_FILE. ReadEnvironment compares
// against this exact spelling.
std::string VariableOf(const BoardSettingRow& row) {
  std::string variable(kPrefix);
  for (const char c : row.name)
    variable += c == '-' ? '_' : c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return variable;
}

const BoardSettingRow* NearestBoardSetting(std::string_view name) {
  const std::string canonical = Canonical(name);
  const BoardSettingRow* nearest = nullptr;
  // A name of 4 letters gives max(3, 2) = 3, so at most 2 edits are forgiven; one of 15 letters
  // gives 6, so at most 5.
  size_t best = std::max<size_t>(3, canonical.size() / 3 + 1);  // this many edits or more is no typo
  for (const BoardSettingRow& row : kRows) {
    const size_t edits = board::EditDistance(canonical, row.name);
    // The strict comparison leaves a tie to the row that comes first in the table.
    if (edits < best) {
      best = edits;
      nearest = &row;
    }
  }
  return nearest;
}

// Returns an empty text for a good value, else the complaint without the setting's name; callers
// put the origin in front.
std::string CheckValue(const BoardSettingRow& row, std::string_view text) {
  // Has to stand before the test for kText: this row is of that kind too and would pass unchecked.
  // An empty list is accepted.
  if (row.name == "trusted-proxy") {
    for (const std::string& cidr : SplitList(text))
      if (!http::ParseCidr(cidr)) return "not an address or CIDR: " + Quoted(cidr);
    return {};
  }
  if (row.kind == kText) return {};
  if (row.kind == kSwitch) {
    // Canonical lowers the case, so "Yes" and "OFF" pass. BoardSettingsIn::Switch has its own list
    // of the words that mean on; a new word here must be added there if it means that.
    const std::string word = Canonical(text);
    for (const char* good : {"0", "1", "no", "yes", "false", "true", "off", "on"})
      if (word == good) return {};
    return "not 0 or 1: " + Quoted(text);
  }
  int64_t value = 0;
  // ParseCount is given the upper bound only, so the lower one is compared here: "verifiers = 0"
  // parses, then fails against its minimum of 1.
  if (!ParseCount(text, row.max, value) || value < row.min)
    return "not a whole number from " + std::to_string(row.min) + " to " + std::to_string(row.max) + ": " +
           Quoted(text);
  return {};
}

std::string BoardHelp() {
  constexpr size_t kHelpColumn = 26, kWidth = 79;
  std::string out =
      "usage: vuro-board [SETTINGS] [serve]\n"
      "       vuro-board [SETTINGS] backup FILE\n"
      "       vuro-board [SETTINGS] reverify [--fill-pictures]\n"
      "       vuro-board [SETTINGS] --check-config | --help | --version\n"
      "\n"
      "The world table of vuro taplimo!: every entry is proven by replaying its\n"
      "game with the game itself, headless, under limits.\n"
      "\n"
      "Each setting is a flag, a VURO_BOARD_ variable (--cpu-seconds:\n"
      "VURO_BOARD_CPU_SECONDS) and a line of the settings file (cpu-seconds = 10);\n"
      "the flag wins over the variable, the variable over the file.\n"
      "\n";
  for (const BoardSettingRow& row : kRows) {
    std::string line = "  --" + std::string(row.name);
    if (!row.value.empty()) line += " " + std::string(row.value);
    // Pads to column 26: "  --port N" has 10 characters and gets 16 blanks. A line that would
    // leave fewer than two blanks, such as the 29 characters of "  --connections-per-address N",
    // gets two and runs past the column, which is why WrappedHelp is told the line's real length.
    line += std::string(line.size() + 2 > kHelpColumn ? 2 : kHelpColumn - line.size(), ' ');
    std::string help(row.help);
    if (!row.fallback.empty()) help += " (default " + std::string(row.fallback) + ")";
    if (!row.inFile) help += "; not in the file";
    out += line + board::WrappedHelp(help, line.size(), kHelpColumn, kWidth) + "\n";
  }
  out +=
      "\n"
      "Commands:\n"
      "  serve                   serve the table (without a command word too)\n"
      "  backup FILE             a consistent copy of the SQLite table while it serves\n"
      "  reverify                replay every stored entry with the game; list those\n"
      "                          that no longer sign the same (exit status 1)\n"
      "    --fill-pictures       and give those that sign the same the moment and\n"
      "                          picture of their signature where they have none\n"
      "                          (entries stored before pictures were kept)\n"
      "  --check-config          report every bad setting, then exit (0: all good)\n"
      "  --version, --help\n"
      "\n"
      "API: POST /api/entries (a replay, at most 1 MiB), GET /api/entries?limit&offset,\n"
      "GET /api/entries/ID/replay, GET / (the table), GET /healthz.\n"
      "SIGTERM or SIGINT: waiting submissions are refused, running ones finish.\n";
  return out;
}

// Sorts the arguments into switches of the command line itself, settings, one command and its
// operands. Values are stored unchecked; Check looks at them later. An argument in error is
// skipped and the reading goes on.
Arguments ReadArguments(std::span<const std::string> args, std::vector<std::string>& errors) {
  Arguments out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (arg == "--version") {
      out.version = true;
    } else if (arg == "--check-config") {
      out.checkConfig = true;
    } else if (arg == "--fill-pictures") {
      out.fillPictures = true;
    } else if (arg.rfind("--", 0) == 0) {
      const size_t equals = arg.find('=');
      // The part between "--" and '=': in "--port=80" the '=' is at 6, so 4 characters are taken
      // from 2 on.
      const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      // A flag must be spelt as in the table: "--cpu_seconds" is unknown here although the file
      // may write it so. NearestBoardSetting evens out the spelling, so the message still suggests
      // --cpu-seconds.
      const BoardSettingRow* row = name == Canonical(name) ? FindBoardSetting(name) : nullptr;
      if (row == nullptr) {
        const BoardSettingRow* nearest = NearestBoardSetting(name);
        errors.push_back("unknown option --" + name +
                         (nearest ? " (--" + std::string(nearest->name) + "?)" : std::string(" (see --help)")));
        // The value the likely setting would take is no command word.
        if (nearest && nearest->kind != kSwitch && equals == std::string::npos && i + 1 < args.size()) ++i;
        continue;
      }
      std::string value;
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (row->kind == kSwitch) {
        // A bare switch does not take the next argument, which may be the command.
        // "--rate-exempt-loopback=0" turns it off.
        value = "1";
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        errors.push_back("--" + name + ": a value is missing (see --help)");
        continue;
      }
      // A repeated --trusted-proxy adds to the list; any other flag's last counts.
      SettingValue& flag = out.flags[std::string(row->name)];
      // Two flags with A and B become "A,B", which SplitList takes apart again. The first one goes
      // through the other branch, which also sets the origin.
      if (row->name == "trusted-proxy" && !flag.text.empty()) {
        flag.text += "," + std::string(value);
      } else {
        flag = {std::string(value), "--" + std::string(row->name)};
      }
    } else if (out.command.empty()) {
      // The first plain word must be a command; plain words after it are operands. Flags may stand
      // before, between or after them.
      if (arg != "serve" && arg != "backup" && arg != "reverify") {
        errors.push_back("unknown command " + Quoted(arg) + " (serve, backup FILE or reverify)");
        continue;
      }
      out.command = arg;
    } else {
      out.operands.push_back(arg);
    }
  }
  // It writes to the table: never where a check alone was asked for.
  if (out.fillPictures && out.command != "reverify") errors.push_back("--fill-pictures goes with reverify");
  // Counted after the loop, when the command and the operands are all known, since flags can come
  // between them.
  const size_t wanted = out.command == "backup" ? 1 : 0;
  if (out.operands.size() != wanted) {
    if (out.command == "backup") errors.push_back("backup takes one FILE, the copy to write");
    else
      errors.push_back("unexpected " + Quoted(out.operands.front()) + " after " +
                       (out.command.empty() ? std::string("the settings") : out.command));
  }
  return out;
}

std::map<std::string, SettingValue, std::less<>> ReadSettingsFile(std::string_view text, const std::string& path,
                                                                  std::vector<std::string>& errors) {
  std::map<std::string, SettingValue, std::less<>> values;
  // Remembers where each setting was first given, so that a second line for it is refused with the
  // number of the first and does not override it.
  std::map<std::string, int, std::less<>> lineOf;
  // Every bad line is named (--check-config), not the first alone.
  ReadSettingsLines(text, [&](const SettingsLine& line) {
    const std::string where = path + ":" + std::to_string(line.number) + ": ";
    if (!line.pair || line.name.empty()) {
      errors.push_back(where + Quoted(line.text) + " is not NAME = value");
      return true;
    }
    const std::string_view name = line.name;
    const std::string_view value = line.value;
    // Comes before the lookup so that "VURO_BOARD_PORT = 80" gets a direct hint to write 'port'.
    // Cutting by kPrefix.size() is right because Canonical changes no lengths.
    if (Canonical(name).rfind("vuro-board-", 0) == 0) {
      errors.push_back(where + "write '" + Canonical(name.substr(kPrefix.size())) + "', the name without VURO_BOARD_");
      return true;
    }
    const BoardSettingRow* row = FindBoardSetting(name);
    if (row == nullptr) {
      errors.push_back(where + "unknown setting " + Quoted(name) + Likely(name));
      return true;
    }
    // The file is already being read at this point, so a line in it can no longer choose which
    // file to read.
    if (!row->inFile) {
      errors.push_back(where + std::string(row->name) + " names the settings file itself: give it as --" +
                       std::string(row->name) + " or " + VariableOf(*row));
      return true;
    }
    if (const auto earlier = lineOf.find(row->name); earlier != lineOf.end()) {
      errors.push_back(where + std::string(row->name) + " is set already on line " + std::to_string(earlier->second));
      return true;
    }
    // Noted before the value is checked: a second line is then reported as a repeat even where the
    // first had a bad value.
    lineOf[std::string(row->name)] = line.number;
    if (const std::string problem = CheckValue(*row, value); !problem.empty()) {
      errors.push_back(where + std::string(row->name) + ": " + problem);
      return true;
    }
    // The origin holds path, line and name, so a later message about the value can point to its
    // line.
    values[std::string(row->name)] = {std::string(value), where + std::string(row->name)};
    return true;
  });
  return values;
}

// Walks a null-terminated array of NAME=value texts, as a process gets its environment; a null
// array gives an empty map. Names under the prefix that match no setting go to a list of their
// own, which leaves the caller to decide how serious they are.
std::map<std::string, SettingValue, std::less<>> ReadEnvironment(char* const* environment,
                                                                 std::vector<std::string>& unknown) {
  std::map<std::string, SettingValue, std::less<>> values;
  for (; environment != nullptr && *environment != nullptr; ++environment) {
    const std::string_view entry = *environment;
    const size_t equals = entry.find('=');
    const std::string_view name = entry.substr(0, equals);
    // The game's own variable shares the prefix and is passed over here, else it would be reported
    // as an unknown setting.
    if (equals == std::string_view::npos || name.substr(0, kPrefix.size()) != kPrefix ||
        std::find(std::begin(kGameVariables), std::end(kGameVariables), name) != std::end(kGameVariables))
      continue;
    const BoardSettingRow* row = FindBoardSetting(name.substr(kPrefix.size()));
    // The lookup alone would also accept "VURO_BOARD_port". Comparing with VariableOf lets only
    // the upper-case spelling through; another one is reported with the right name beside it.
    if (row == nullptr || VariableOf(*row) != name) {
      const BoardSettingRow* nearest = NearestBoardSetting(name.substr(kPrefix.size()));
      unknown.push_back(std::string(name) + " is no setting" +
                        (nearest ? " (" + VariableOf(*nearest) + "?)" : std::string()));
      continue;
    }
    const std::string_view value = entry.substr(equals + 1);
    if (value.empty()) continue;  // as if unset, as the game takes its own
    values[std::string(row->name)] = {std::string(value), std::string(name)};
  }
  return values;
}

BoardSettingsIn::BoardSettingsIn(std::map<std::string, SettingValue, std::less<>> flags,
                                 std::map<std::string, SettingValue, std::less<>> environment,
                                 std::map<std::string, SettingValue, std::less<>> file)
    : flags_(std::move(flags)), environment_(std::move(environment)), file_(std::move(file)) {}

const SettingValue* BoardSettingsIn::Find(std::string_view name) const {
  // The order of this list is the precedence. Values are not merged: a --trusted-proxy flag hides
  // the file's whole list. An empty flag such as "--site=" counts as given and hides the others
  // too, while an empty variable was left out by ReadEnvironment.
  for (const auto* values : {&flags_, &environment_, &file_})
    if (const auto at = values->find(name); at != values->end()) return &at->second;
  return nullptr;
}

void BoardSettingsIn::Check(std::vector<std::string>& errors) const {
  // Every value given, even one the flag hides; the file's lines were
  // checked as it was read.
  for (const auto* values : {&flags_, &environment_}) {
    for (const auto& [name, value] : *values) {
      // The readers use the table's own names as keys, so the lookup finds a row. Maps filled in
      // another way must keep to that, as the result is dereferenced without a test.
      const std::string problem = CheckValue(*FindBoardSetting(name), value.text);
      if (!problem.empty()) errors.push_back(value.origin + ": " + problem);
    }
  }
}

// The name must be one of the table's, since the default is read from its row without a test. Some
// defaults are phrases meant for the help, such as "the number of cores", and come back as they
// stand; for those, ask Find first whether a value was given.
std::string BoardSettingsIn::Text(std::string_view name) const {
  const SettingValue* value = Find(name);
  return value ? value->text : std::string(FindBoardSetting(name)->fallback);
}

int64_t BoardSettingsIn::Number(std::string_view name) const {
  int64_t value = 0;
  // The result of the parse is not looked at, because bad values are reported earlier, by Check or
  // by ReadSettingsFile. The defaults of verifiers and queue are phrases and not numbers, so this
  // fits them only when Find has a value.
  ParseCount(Text(name), FindBoardSetting(name)->max, value);
  return value;
}

bool BoardSettingsIn::Switch(std::string_view name) const {
  // Evened out as in CheckValue, so "On" counts as on. Any word outside the four below reads as
  // off.
  const std::string word = Canonical(Text(name));
  return word == "1" || word == "yes" || word == "true" || word == "on";
}

}  // namespace board
