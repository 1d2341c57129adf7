// vuro-board's settings, once: each one a flag (--name), a variable
// (VURO_BOARD_NAME) and a line of the settings file (name = value); the
// flag wins over the variable, the variable over the file, the file over
// the default. --help, the file's check and the manual page's test are
// made from the table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace board {

enum class SettingKind {
  kText,    // any text, empty included
  kNumber,  // a whole number from `min` to `max`
  kSwitch,  // 0|1 (yes/no, true/false, on/off); the flag alone is 1
};

struct BoardSettingRow {
  std::string_view name;      // "cpu-seconds": --cpu-seconds, VURO_BOARD_CPU_SECONDS, cpu-seconds = N
  std::string_view value;     // as --help shows it ("N", "FILE"); empty for a switch
  std::string_view fallback;  // the default as --help shows it
  std::string_view help;
  SettingKind kind = SettingKind::kText;
  int64_t min = 0, max = 0;
  bool inFile = true;  // false: the flag and the variable only
};

std::span<const BoardSettingRow> BoardSettings();
// The row of a name as the file writes it ("cpu-seconds" or "cpu_seconds",
// any letter case), or null.
const BoardSettingRow* FindBoardSetting(std::string_view name);
std::string VariableOf(const BoardSettingRow& row);  // "VURO_BOARD_CPU_SECONDS"
// The setting a mistyped name most likely meant, or null.
const BoardSettingRow* NearestBoardSetting(std::string_view name);

// --help's text.
std::string BoardHelp();

// Where a value came from, for its errors: "--port", "VURO_BOARD_PORT" or
// "FILE:LINE: port".
struct SettingValue {
  std::string text;
  std::string origin;
};

// The command line read against the table: settings, a command word
// (serve, backup, reverify) with its operands, and the one-shot flags.
struct Arguments {
  std::map<std::string, SettingValue, std::less<>> flags;  // by row name
  std::string command;                                     // empty: serve
  std::vector<std::string> operands;
  bool help = false, version = false, checkConfig = false;
  bool fillPictures = false;  // reverify --fill-pictures
};
// Every bad argument is one line of `errors`.
Arguments ReadArguments(std::span<const std::string> args, std::vector<std::string>& errors);

// A settings file's lines, `path` naming it in each error; every bad line
// is one line of `errors`, and the good ones are kept.
std::map<std::string, SettingValue, std::less<>> ReadSettingsFile(std::string_view text, const std::string& path,
                                                                  std::vector<std::string>& errors);

// The VURO_BOARD_ variables of `environment` (NAME=value, null-ended, as
// environ) that are settings; each one that is none is a line of
// `unknown`, with the setting it likely meant.
std::map<std::string, SettingValue, std::less<>> ReadEnvironment(char* const* environment,
                                                                 std::vector<std::string>& unknown);

// The settings in force: flag, else variable, else file.
class BoardSettingsIn {
 public:
  BoardSettingsIn() = default;
  BoardSettingsIn(std::map<std::string, SettingValue, std::less<>> flags,
                  std::map<std::string, SettingValue, std::less<>> environment,
                  std::map<std::string, SettingValue, std::less<>> file);
  // The value set, or nothing for the default.
  const SettingValue* Find(std::string_view name) const;
  // Every value set, checked against its row: each bad one a line of `errors`.
  void Check(std::vector<std::string>& errors) const;
  std::string Text(std::string_view name) const;  // the value, else the default
  int64_t Number(std::string_view name) const;    // after Check
  bool Switch(std::string_view name) const;       // after Check

 private:
  std::map<std::string, SettingValue, std::less<>> flags_, environment_, file_;
};

// A value against its row: empty when good, else what is wrong with it.
std::string CheckValue(const BoardSettingRow& row, std::string_view text);
// "a, b,c" -> {"a", "b", "c"}: the items of a list setting.
std::vector<std::string> SplitList(std::string_view text);

}  // namespace board
