/*
 * Splits a settings file into lines itself, checks them against the settings table and keeps the
 * result for later lookups. Text flows from LoadSettingsFile through ParseSettingsFile into the
 * shared theFile, where Setting and FileSetting find it by variable name. A non-empty environment
 * variable overrides the file, yet the file's entry is still marked as asked.
 * CheckEveryFileSettingKnown relies on those marks, so it is meaningful only after the readers
 * have run. Loading again discards the entries and marks of the load before.
 */
#include "platform/machine/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine/host_file.h"
#include "platform/machine/settings_table.h"
#include "board/core/shown_text.h"

namespace machine {

namespace {

constexpr std::string_view kPrefix = "VURO_";

struct LoadedFile {
  std::string path;
  std::vector<SettingsFileEntry> entries;
  // One mark for each entry at the same index, all false after a load.
  std::vector<bool> asked;
};
LoadedFile theFile;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A '#' that starts the line or follows a blank starts a comment; inside a
// word ("record = game#2.replay") it is the value's.
std::string_view WithoutComment(std::string_view line) {
  for (size_t at = 0; at < line.size(); ++at) {
    // The test for position 0 comes first and keeps line[at - 1] from reading before the start.
    if (line[at] == '#' && (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t')) return line.substr(0, at);
  }
  return line;
}

// Strips spaces and tabs only; a text of nothing else becomes empty. A carriage return is not
// removed here, so the parser takes it off beforehand.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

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

std::string ShownName(const std::string& variable) { return Lower(std::string_view(variable).substr(kPrefix.size())); }

// Returns an index rather than a pointer because callers need it for both entries and asked.
int FindEntry(std::string_view variable) {
  for (size_t i = 0; i < theFile.entries.size(); ++i) {
    if (theFile.entries[i].name == variable) return static_cast<int>(i);
  }
  return -1;
}

const char* FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0' ? nullptr : value;
}

// Gives a prefix such as vuro.conf:3: followed by a blank, ready for the message.
std::string LinePlace(int line) { return theFile.path + ":" + std::to_string(line) + ": "; }

}  // namespace

bool ParseSettingsFile(std::string_view text, std::vector<SettingsFileEntry>& entries, std::string& error) {
  std::vector<SettingsFileEntry> parsed;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A newline at the very end leaves the text empty and stops the loop, so it adds no extra line
    // to the count.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before blank and comment lines are skipped, so the number agrees with what an editor
    // shows.
    ++number;
    // Takes the carriage return off lines that end in CR LF; otherwise it would become part of the
    // value.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Editors on some systems begin a UTF-8 file with a byte order mark.
    if (number == 1 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark)
      line.remove_prefix(kByteOrderMark.size());
    // The comment goes first, so that trimming also removes the blanks that stood before it:
    // "scale = sharp  # crisp" becomes "scale = sharp".
    line = Trim(WithoutComment(line));
    if (line.empty()) continue;
    const std::string where = std::to_string(number) + ": ";
    // Only the first equals sign divides the line, so a value may hold more of them, as the
    // key=value list of VURO_MACHINE does.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      error = where + board::Quoted(line) + " is not NAME = value";
      return false;
    }
    const std::string_view name = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    const std::string variable = VariableName(name);
    // Also catches a line that starts with the equals sign, because an empty name gives an empty
    // variable.
    if (variable.empty()) {
      error = where + board::Quoted(name) + " is not a setting's name";
      return false;
    }
    if (Lower(name).rfind("vuro_", 0) == 0) {
      error = where + "write '" + Lower(name.substr(kPrefix.size())) + "', the name without VURO_";
      return false;
    }
    const SettingRow* row = FindSetting(variable);
    if (row == nullptr) {
      error = where + "unknown setting '" + Lower(name) + "'";
      return false;
    }
    if (row->place != SettingPlace::kFileToo) {
      error = where + Lower(name) + " " + std::string(row->notInFile);
      return false;
    }
    for (const SettingsFileEntry& earlier : parsed) {
      // Compares the normalized variable, so scale and SCALE on two lines count as the same
      // setting.
      if (earlier.name == variable) {
        error = where + Lower(name) + " is set already on line " + std::to_string(earlier.line);
        return false;
      }
    }
    if (value.empty()) {
      error = where + Lower(name) + " has no value";
      return false;
    }
    parsed.push_back({variable, std::string(value), number});
  }
  // Reached only when no line was refused; on an error the caller's entries are left untouched.
  entries = std::move(parsed);
  return true;
}

std::string SettingsFilePath() {
  // An explicit file is honoured before the video mode is looked at, so even a headless run reads
  // it.
  if (const char* named = FromEnvironment("VURO_CONFIG")) return named;
  const char* video = FromEnvironment("VURO_VIDEO");
  if (video != nullptr && WordOf("VURO_VIDEO", video) == WordOf("VURO_VIDEO", "headless")) return {};
  // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
  const char* config = FromEnvironment("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/vuro-taplimo/vuro.conf";
  const char* home = FromEnvironment("HOME");
  if (home == nullptr) return {};
  return std::string(home) + "/.config/vuro-taplimo/vuro.conf";
}

bool LoadSettingsFile(std::string& error) {
  UseSettingsFile({}, {});
  const std::string path = SettingsFilePath();
  if (path.empty()) return true;
  // Decides below whether a missing file matters: one named in VURO_CONFIG must be readable, while
  // the default one may be absent.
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
    error = board::ShownText(path) + ":" + error;
    return false;
  }
  UseSettingsFile(path, std::move(entries));
  return true;
}

void UseSettingsFile(std::string path, std::vector<SettingsFileEntry> entries) {
  theFile.path = std::move(path);
  theFile.asked.assign(entries.size(), false);
  theFile.entries = std::move(entries);
}

const char* FileSetting(const char* name) {
  const int at = FindEntry(name);
  if (at < 0) return nullptr;
  // Marked whether or not the value is then used, because the mark records that a reader knows the
  // name.
  theFile.asked[static_cast<size_t>(at)] = true;
  return theFile.entries[static_cast<size_t>(at)].value.c_str();
}

const char* Setting(const char* name) {
  const char* fromFile = FileSetting(name);  // asked for, even when the environment wins
  const char* fromEnvironment = FromEnvironment(name);
  // The file's pointer lasts until UseSettingsFile replaces the entries, and the environment's
  // belongs to the process environment, so the caller frees neither.
  return fromEnvironment != nullptr ? fromEnvironment : fromFile;
}

void PlaceSettingError(std::string& error, bool fileOnly) {
  const size_t colon = error.find(':');
  if (colon == std::string::npos) return;
  const std::string variable = error.substr(0, colon);
  const int at = FindEntry(variable);
  if (at < 0 || (!fileOnly && FromEnvironment(variable.c_str()) != nullptr)) return;
  error = LinePlace(theFile.entries[static_cast<size_t>(at)].line) + ShownName(variable) + error.substr(colon);
}

bool CheckEveryFileSettingKnown(std::string& error) {
  for (size_t i = 0; i < theFile.entries.size(); ++i) {
    // The parser has already accepted the name from the table, so an entry is still unasked here
    // when no reader looked it up in this run.
    if (!theFile.asked[i]) {
      error = LinePlace(theFile.entries[i].line) + "unknown setting '" + ShownName(theFile.entries[i].name) + "'";
      return false;
    }
  }
  return true;
}

}  // namespace machine
