// Every setting the program reads, once: its name, values, default and
// help, and whether the settings file may hold it. --help, the settings
// file's check and the readers' word values are made from it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

enum class SettingPart { kGame, kWindow };  // --help's two lists

enum class SettingPlace {
  kFileToo,          // the environment or the settings file
  kEnvironmentOnly,  // says something the file cannot (see `notInFile`)
  kTestsOnly,        // for the tests: left out of --help and the file
};

struct SettingRow {
  std::string_view name;      // "VURO_SCALE"
  std::string_view values;    // as --help shows them; words between '|' are the only values
  std::string_view fallback;  // the default as the value is written; empty: none
  std::string_view help;      // --help's line after the values
  SettingPart part;
  SettingPlace place;
  std::string_view notInFile;  // why the file refuses it, after the name
};

std::span<const SettingRow> SettingsTable();
// The row of `name`, or null.
const SettingRow* FindSetting(std::string_view name);

// The words a setting takes ("sharp", "integer", ...): empty when its
// values are no list of words.
std::vector<std::string_view> SettingWords(const SettingRow& row);
// The position of `text` among the setting's words, letter case aside;
// -1 when it is none of them. An empty text is its default's position.
int WordOf(std::string_view name, std::string_view text);
// "VURO_SCALE: unknown value 'huge' (sharp, integer, nearest or smooth)".
std::string UnknownWord(std::string_view name, std::string_view text);
// The one of `choices`, in the order of the setting's words, that `text`
// names; false with UnknownWord's message when it names none.
template <typename Choice, size_t count>
bool ChooseWord(std::string_view name, std::string_view text, const Choice (&choices)[count], Choice& result,
                std::string& error) {
  const int at = WordOf(name, text);
  if (at < 0 || static_cast<size_t>(at) >= count) {
    error = UnknownWord(name, text);
    return false;
  }
  result = choices[at];
  return true;
}

// --help's settings: one line a setting (and its help's continuation).
std::string SettingsHelp(SettingPart part);

// The variables of `environment` (NAME=value, null-ended, as environ) that
// start with VURO_ and are no setting, nor read by the project's other
// programs (./test, ./play, vuro-board, the tests): typos. Each is
// reported with the setting it most likely meant, if any.
std::vector<std::string> UnknownSettingsIn(char* const* environment);

}  // namespace machine
