/*
 * Holds one settings file in memory and answers setting lookups from it, with a non-empty
 * environment variable taking precedence. Loading empties the shared theFile, picks a path, reads
 * and parses the text, and stores the entries only when no line was refused. A lookup marks the
 * entry it finds as asked, and the final check uses those marks to find a line that no reader
 * wanted. The order therefore matters: load, let the readers run, then check. An error about a
 * value is traced from the variable's name back to its line in the file.
 */
#include "platform/machine/settings/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/core/settings_lines.h"
#include "board/core/shown_text.h"
#include "platform/machine/files/host_file.h"
#include "platform/machine/settings/settings_table.h"

namespace machine {

namespace {

constexpr std::string_view kPrefix = "VURO_";

struct LoadedFile {
  std::string path;
  std::vector<SettingsFileEntry> entries;
  // Parallel to entries, index for index. UseSettingsFile sizes it and FileSetting sets the marks.
  std::vector<bool> asked;
};
LoadedFile theFile;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// "scale" or "SCALE" -> "VURO_SCALE"; empty when it is no name at all.
std::string VariableName(std::string_view name) {
  std::string variable(kPrefix);
  for (char c : name) {
    if (c >= 'a' && c <= 'z') {
      variable += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      variable += c;
    } else {
      return {};
    }
  }
  return name.empty() ? std::string() : variable;
}

// The variable must be at least as long as the prefix, or substr throws. Names built by
// VariableName meet this: VURO_SCALE gives scale.
std::string ShownName(const std::string& variable) { return Lower(std::string_view(variable).substr(kPrefix.size())); }

int FindEntry(std::string_view variable) {
  for (size_t i = 0; i < theFile.entries.size(); ++i) {
    if (theFile.entries[i].name == variable) return static_cast<int>(i);
  }
  return -1;
}

// A variable set to nothing counts as unset, so an empty VURO_SCALE lets the file's value through.
const char* FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0' ? nullptr : value;
}

std::string LinePlace(int line) { return theFile.path + ":" + std::to_string(line) + ": "; }

}  // namespace

bool ParseSettingsFile(std::string_view text, std::vector<SettingsFileEntry>& entries, std::string& error) {
  // Collected apart, so the caller's entries stay as they were when a line is refused.
  std::vector<SettingsFileEntry> parsed;
  bool good = true;
  // The first bad line is the one named.
  board::ReadSettingsLines(text, [&](const board::SettingsLine& line) {
    const std::string where = std::to_string(line.number) + ": ";
    auto fail = [&](const std::string& message) {
      error = where + message;
      good = false;
      return false;
    };
    if (!line.pair) return fail(board::Quoted(line.text) + " is not NAME = value");
    const std::string_view name = line.name;
    const std::string variable = VariableName(name);
    if (variable.empty()) return fail(board::Quoted(name) + " is not a setting's name");
    // Must come before the table lookup: vuro_scale has become VURO_VURO_SCALE by now, which would
    // be reported as merely unknown.
    if (Lower(name).rfind("vuro_", 0) == 0)
      return fail("write '" + Lower(name.substr(kPrefix.size())) + "', the name without VURO_");
    const SettingRow* row = FindSetting(variable);
    if (row == nullptr) return fail("unknown setting '" + Lower(name) + "'");
    if (row->place != SettingPlace::kFileToo) return fail(Lower(name) + " " + std::string(row->notInFile));
    for (const SettingsFileEntry& earlier : parsed)
      if (earlier.name == variable)
        return fail(Lower(name) + " is set already on line " + std::to_string(earlier.line));
    if (line.value.empty()) return fail(Lower(name) + " has no value");
    parsed.push_back({variable, std::string(line.value), line.number});
    return true;
  });
  if (!good) return false;
  entries = std::move(parsed);
  return true;
}

std::string SettingsFilePath() {
  if (const char* named = FromEnvironment("VURO_CONFIG")) return named;
  const char* video = FromEnvironment("VURO_VIDEO");
  // Comparing positions makes letter case irrelevant: HEADLESS and headless both give 1. A word
  // the table lacks gives -1, and the search for a file goes on.
  if (video != nullptr && WordOf("VURO_VIDEO", video) == WordOf("VURO_VIDEO", "headless")) return {};
  // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
  const char* config = FromEnvironment("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/vuro-taplimo/vuro.conf";
  const char* home = FromEnvironment("HOME");
  if (home == nullptr) return {};
  return std::string(home) + "/.config/vuro-taplimo/vuro.conf";
}

bool LoadSettingsFile(std::string& error) {
  // Cleared before anything can fail, so a missing or bad file leaves no entries of an earlier
  // load behind.
  UseSettingsFile({}, {});
  const std::string path = SettingsFilePath();
  if (path.empty()) return true;
  const bool named = FromEnvironment("VURO_CONFIG") != nullptr;
  std::string text;
  if (const int failure = ReadHostFile(path, text); failure != 0) {
    // Only a file the player never wrote is no error.
    if (!named && (failure == ENOENT || failure == ENOTDIR)) return true;
    error = (named ? "VURO_CONFIG: cannot read " : "cannot read the settings file ") + board::ShownText(path) + ": " +
            std::strerror(failure);
    return false;
  }
  std::vector<SettingsFileEntry> entries;
  if (!ParseSettingsFile(text, entries, error)) {
    // The parser's text starts with the line number, so one colon is enough to make FILE:LINE:
    // what.
    error = board::ShownText(path) + ":" + error;
    return false;
  }
  UseSettingsFile(path, std::move(entries));
  return true;
}

void UseSettingsFile(std::string path, std::vector<SettingsFileEntry> entries) {
  theFile.path = std::move(path);
  // The size has to be taken before entries is moved from on the next line.
  theFile.asked.assign(entries.size(), false);
  theFile.entries = std::move(entries);
}

const char* FileSetting(const char* name) {
  const int at = FindEntry(name);
  if (at < 0) return nullptr;
  theFile.asked[static_cast<size_t>(at)] = true;
  // The pointer refers to text owned by theFile, so it must not be used after the next
  // UseSettingsFile.
  return theFile.entries[static_cast<size_t>(at)].value.c_str();
}

const char* Setting(const char* name) {
  const char* fromFile = FileSetting(name);  // asked for, even when the environment wins
  const char* fromEnvironment = FromEnvironment(name);
  return fromEnvironment != nullptr ? fromEnvironment : fromFile;
}

void PlaceSettingError(std::string& error, bool fileOnly) {
  const size_t colon = error.find(':');
  if (colon == std::string::npos) return;
  const std::string variable = error.substr(0, colon);
  const int at = FindEntry(variable);
  // When the environment supplied the value, the file's line is not to blame and the message keeps
  // the variable's name.
  if (at < 0 || (!fileOnly && FromEnvironment(variable.c_str()) != nullptr)) return;
  error = LinePlace(theFile.entries[static_cast<size_t>(at)].line) + ShownName(variable) + error.substr(colon);
}

bool CheckEveryFileSettingKnown(std::string& error) {
  for (size_t i = 0; i < theFile.entries.size(); ++i) {
    if (!theFile.asked[i]) {
      error = LinePlace(theFile.entries[i].line) + "unknown setting '" + ShownName(theFile.entries[i].name) + "'";
      return false;
    }
  }
  return true;
}

}  // namespace machine
