// The player's settings file: the environment's settings written as
// `NAME = value` lines, the name without its VURO_ prefix, '#' starting a
// comment. The names it may hold are the settings table's
// (settings_table.h); every reader of a setting asks through Setting(), so
// the file feeds the same readers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct SettingsFileEntry {
  std::string name;  // the variable it stands for: "scale" -> "VURO_SCALE"
  std::string value;
  int line = 0;
};

// One file's lines. On a bad line: false, and `error` is "LINE: what".
bool ParseSettingsFile(std::string_view text, std::vector<SettingsFileEntry>& entries, std::string& error);

// The file this run reads: VURO_CONFIG when set; none in a headless run
// (tests stay hermetic); else ${XDG_CONFIG_HOME:-$HOME/.config}/vuro-taplimo/vuro.conf.
std::string SettingsFilePath();

// Reads SettingsFilePath(); a missing file is no file. On a bad file:
// false, and `error` names the file and the line.
bool LoadSettingsFile(std::string& error);
// Starts from no file (tests).
void UseSettingsFile(std::string path, std::vector<SettingsFileEntry> entries);

// A setting as the readers see it: the environment's value when set and
// not empty, else the file's, else null.
const char* Setting(const char* name);
// The file's value only (checking the window's settings in a headless run).
const char* FileSetting(const char* name);

// A reader's error "VURO_NAME: what" about a value that came from the file
// becomes "FILE:LINE: name: what". `fileOnly`: the reader saw the file's
// values alone, so an environment variable of that name had no part.
void PlaceSettingError(std::string& error, bool fileOnly = false);
// After every reader has run: false for the first line no reader asked for.
bool CheckEveryFileSettingKnown(std::string& error);

}  // namespace machine
