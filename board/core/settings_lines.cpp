/*
 * Splits a settings text into lines and hands each one that says something to a callback. The
 * comment is cut off first, then the outer blanks, and only then is the first '=' looked for, so
 * one inside a comment makes no pair. The views handed over point into the caller's text, which
 * must outlive them.
 */
#include "board/core/settings_lines.h"

#include <cstddef>

namespace board {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view WithoutComment(std::string_view line) {
  for (size_t at = 0; at < line.size(); ++at)
    if (line[at] == '#' && (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t')) return line.substr(0, at);
  return line;
}

}  // namespace

std::string_view TrimSettingBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

void ReadSettingsLines(std::string_view text, const std::function<bool(const SettingsLine&)>& take) {
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Editors on some systems begin a UTF-8 file with a byte order mark.
    if (number == 1 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark)
      line.remove_prefix(kByteOrderMark.size());
    SettingsLine read;
    read.number = number;
    read.text = TrimSettingBlanks(WithoutComment(line));
    // Skipped after counting, so the numbers stay those of the file.
    if (read.text.empty()) continue;
    const size_t equals = read.text.find('=');
    // A line without '=' is handed over too, its name and value empty. "a = b=c" gives the value
    // "b=c".
    read.pair = equals != std::string_view::npos;
    if (read.pair) {
      read.name = TrimSettingBlanks(read.text.substr(0, equals));
      read.value = TrimSettingBlanks(read.text.substr(equals + 1));
    }
    if (!take(read)) return;
  }
}

}  // namespace board
