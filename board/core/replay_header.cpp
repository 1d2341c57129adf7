/*
 * Writes the comment lines that open a replay and parses them back. The reader takes lines off the
 * text one at a time: the first decides whether there is a header at all, each later comment is
 * matched by its first word, and the first line that is no comment ends the header. Switches are
 * escaped on writing and unescaped on reading; the hiscore file travels as base64. A damaged line
 * clears the header, so a failed read leaves no half-filled fields.
 */
#include "board/core/replay_header.h"

#include <utility>

#include "board/core/base64.h"
#include "board/core/hex_digit.h"
#include "board/core/script_words.h"
#include "board/core/shown_text.h"

namespace board {

namespace {

constexpr std::string_view kFirst = "# vuro replay ";

using script::NextWord;
using script::TakeLine;
using script::Trim;

// YYYY-MM-DD HH:MM:SS with an optional .mmm; the calendar is the game's.
bool ClockShaped(std::string_view text) {
  // 19 characters without the milliseconds, 23 with them: the shorter form is compared with the
  // front of the same shape. Only digits and separators are checked, so a month of 99 passes here
  // and is left to the caller's check.
  if (text.size() != 19 && text.size() != 23) return false;
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd";
  for (size_t i = 0; i < text.size(); ++i)
    if (kShape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != kShape[i]) return false;
  return true;
}

// Switches are written blank-separated; a blank, '#', '%' or control
// character inside one is written %XX.
bool NeedsEscape(unsigned char c) { return c <= ' ' || c == '#' || c == '%' || c == 0x7F; }

std::string EscapeSwitch(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (NeedsEscape(byte)) {
      out += '%';
      AppendHex(out, byte, true);
    } else {
      out += c;
    }
  }
  return out;
}

bool UnescapeSwitch(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: in "%4", i + 2 equals the size and the switch is refused.
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    // "%41" gives 4 * 16 + 1 = 65, an 'A'; the loop's own step then passes the third character.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

}  // namespace

bool OpensReplayHeader(std::string_view firstLine) { return firstLine.substr(0, kFirst.size()) == kFirst; }

bool ContinuesReplayHeader(std::string_view line) {
  // Blanks before the '#' are allowed; an empty line ends the header.
  line = Trim(line);
  return !line.empty() && line.front() == '#';
}

bool ReadReplayHeader(std::string_view text, ReplayHeader& header, int& errorLine, std::string& error,
                      const HeaderChecks& checks) {
  header = ReplayHeader{};
  errorLine = 0;
  int number = 0;
  // Takes the line number by reference, so it reports the line being read when it is called.
  auto fail = [&](const std::string& message) {
    errorLine = number;
    error = message;
    header = ReplayHeader{};
    return false;
  };
  while (!text.empty()) {
    ++number;
    std::string_view line = TakeLine(text);
    if (number == 1) {
      if (!OpensReplayHeader(line)) return true;  // a plain script
      const std::string_view format = Trim(line.substr(kFirst.size()));
      // Compared as text, so "01" is refused as well as "2".
      if (format != std::to_string(kReplayFormat))
        return fail("replay format " + Quoted(format) + " is not " + std::to_string(kReplayFormat));
      header.present = true;
      header.lines = 1;
      continue;
    }
    if (!ContinuesReplayHeader(line)) return true;  // the input begins
    // Counted for unknown comments too, since the input starts after the last of them.
    header.lines = number;
    line = Trim(line);
    std::string_view rest = Trim(line.substr(1));
    const std::string_view field = NextWord(rest);
    rest = Trim(rest);
    std::string message;
    if (field == "clock") {
      if (header.clock) return fail("a second clock line");
      // The shape comes first, so the caller's check sees only well-formed text. A message it sets
      // is not shown, unlike the machine check's.
      if (!ClockShaped(rest) || (checks.clock && !checks.clock(rest, message)))
        return fail("bad clock " + Quoted(rest) + " (YYYY-MM-DD HH:MM:SS.mmm)");
      header.clock = std::string(rest);
    } else if (field == "machine") {
      if (header.machine) return fail("a second machine line");
      if (checks.machine && !checks.machine(rest, message)) return fail("bad machine line: " + message);
      header.machine = std::string(rest);
    } else if (field == "switches") {
      if (header.switches) return fail("a second switches line");
      // Collected apart and moved in at the end: a line without words gives an empty list, which
      // differs from no line at all.
      std::vector<std::string> switches;
      while (!rest.empty()) {
        const std::string_view word = NextWord(rest);
        std::string parameter;
        if (!UnescapeSwitch(word, parameter)) return fail("bad switch " + Quoted(word));
        switches.push_back(std::move(parameter));
        rest = Trim(rest);
      }
      header.switches = std::move(switches);
    } else if (field == "file") {
      const std::string_view name = NextWord(rest);
      if (name != kReplayHiscoreName)
        return fail("a file line for another file than " + std::string(kReplayHiscoreName) + ": " + Quoted(name));
      if (header.hiscoreFile) return fail("a second " + std::string(kReplayHiscoreName) + " line");
      const std::string_view encoded = Trim(rest);
      // Base64 takes 4 characters for each 3 bytes or part of them: for 207 bytes, (207 + 2) / 3 *
      // 4 = 276 characters.
      const std::string tooLarge = "bad " + std::string(kReplayHiscoreName) + " line: larger than " +
                                   std::to_string(kReplayHiscoreLimit) + " bytes";
      // Checked before decoding: a line of megabytes is refused as it is.
      if (encoded.size() > (kReplayHiscoreLimit + 2) / 3 * 4) return fail(tooLarge);
      std::optional<std::string> bytes = Base64Decode(encoded);
      if (!bytes) return fail("bad " + std::string(kReplayHiscoreName) + " line: not base64");
      // The bound on the text counts whole groups of three bytes, so a limit that 3 does not
      // divide would let a byte or two more through; this check is exact.
      if (bytes->size() > kReplayHiscoreLimit) return fail(tooLarge);
      header.hiscoreFile = std::move(bytes);
    }
    // Any other comment is a comment.
  }
  return true;
}

std::string ReplayHeaderText(std::string_view clock, std::string_view machine, const std::vector<std::string>& switches,
                             const std::optional<std::string>& hiscoreFile) {
  // The clock and the machine go in unescaped, so neither may hold a line break; switches may, as
  // escapes.
  std::string text = std::string(kFirst) + std::to_string(kReplayFormat) + "\n";
  text += "# clock " + std::string(clock) + "\n";
  text += "# machine " + std::string(machine) + "\n";
  text += "# switches";
  for (const std::string& parameter : switches) text += " " + EscapeSwitch(parameter);
  text += "\n";
  if (hiscoreFile) {
    // The game reads no more of the file than this: the rest changes nothing.
    const std::string_view read = std::string_view(*hiscoreFile).substr(0, kReplayHiscoreLimit);
    text += "# file " + std::string(kReplayHiscoreName);
    // An empty file still gets its line, so that the text tells it from no file.
    if (!read.empty()) text += " " + Base64Encode(read);
    text += "\n";
  }
  return text;
}

}  // namespace board
