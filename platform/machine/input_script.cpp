// The input-script language: one command a line, each placed on a time
// cursor that starts at 0 ms.
#include "platform/machine/input_script.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/base64.h"
#include "platform/machine/keyboard_layout.h"
#include "platform/machine/machine_internal.h"

namespace machine {

namespace {

constexpr int64_t kNsPerMs = 1000000;
// The hold must stay shorter than the step, so that one key is up before the next goes down: "key
// a" and "key b" from 0 ms give a down at 0, up at 50, b down at 100, up at 150.
constexpr int64_t kKeyHoldNs = 50 * kNsPerMs;
constexpr int64_t kKeyStepNs = 100 * kNsPerMs;
// Nine digits at most: pixel columns doubled into driver units still fit
// 32 bits, and no sum of waits comes near the end of the 64-bit clock.
constexpr size_t kMaxDigits = 9;
// Far enough below the 64-bit limit that a release placed one hold after the cursor cannot
// overflow.
constexpr int64_t kMaxCursorNs = int64_t{1} << 60;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The next whitespace-separated word of `rest`, taken off its front.
std::string_view NextWord(std::string_view& rest) {
  rest = Trim(rest);
  size_t end = 0;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  std::string_view word = rest.substr(0, end);
  // The blank that ended the word stays in `rest`. Type counts on it: it drops that one blank and
  // types the further ones.
  rest.remove_prefix(end);
  return word;
}

// The sign is not counted among the nine digits, and a lone "-" is refused because nothing is left
// after it. `value` may hold a partial number when this fails.
bool ParseNumber(std::string_view word, bool allowNegative, int64_t& value) {
  bool negative = false;
  if (allowNegative && !word.empty() && word.front() == '-') {
    negative = true;
    word.remove_prefix(1);
  }
  if (word.empty() || word.size() > kMaxDigits) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  return true;
}

// "0x" and two hex digits: a make code 01h..7Fh.
bool ParseMakeCode(std::string_view word, int& code) {
  // Only lower case is taken, the form ScriptKeyName writes: "0x1e" is a code, "0x1E" is not.
  if (word.size() != 4 || word[0] != '0' || word[1] != 'x') return false;
  code = 0;
  for (char c : word.substr(2)) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return false;
    code = code * 16 + digit;
  }
  // The top bit is kept out because KeyRelease sets it to turn a make code into a break code: 0x1e
  // goes up as 9Eh.
  return code >= 0x01 && code <= 0x7F;
}

// The first line of `text`, taken off it, without its LF or CR LF.
std::string_view TakeLine(std::string_view& text) {
  const size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // A last line without LF takes the whole rest, which ends the callers' loops. The line is a view
  // into the script text, not a copy.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Turns one line at a time into events appended to the caller's list; the cursor is the caller's
// too, so time carries on from line to line. Helpers that take `rest` by reference consume words
// from it, while the commands work on their own copy. A failed line may leave events behind, which
// ParseScript clears.
class LineParser {
 public:
  LineParser(std::vector<ScriptEvent>& events, int64_t& cursor) : events_(events), cursor_(cursor) {}

  // False with `error` on a malformed line.
  bool Parse(std::string_view line, std::string& error) {
    // Cut before the command is known, so '#' can stand neither in typed text nor in a file name:
    // "type a#b" types only a.
    const size_t comment = line.find('#');
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    std::string_view rest = line;
    const std::string_view command = NextWord(rest);
    if (command.empty()) return true;
    // Set before any command runs, since Fail writes through this pointer and it starts out null.
    error_ = &error;
    if (command == "wait") return Wait(rest);
    if (command == "key") return KeyCommand(rest);
    if (command == "type") return Type(rest);
    if (command == "press" || command == "release") return PressOrRelease(command == "press", rest);
    if (command == "mouse" || command == "move") return Mouse(command == "mouse", rest);
    if (command == "button") return Button(rest);
    if (command == "click") return Click(rest);
    if (command == "shot") return Shot(rest);
    if (command == "close") return Close(rest);
    if (command == "char") return Char(rest);
    return Fail("unknown command " + Quoted(command));
  }

 private:
  bool Fail(const std::string& message) {
    *error_ = message;
    return false;
  }

  // Refuses leftovers on a line, so a stray word is an error and not ignored. Type and Shot do
  // without it because they take the whole rest as their argument.
  bool NoMore(std::string_view rest) {
    rest = Trim(rest);
    if (!rest.empty()) return Fail("unexpected " + Quoted(rest));
    return true;
  }

  bool Word(std::string_view& rest, const char* what, std::string_view& word) {
    word = NextWord(rest);
    if (word.empty()) return Fail(std::string("missing ") + what);
    return true;
  }

  bool Number(std::string_view& rest, const char* what, bool allowNegative, int64_t& value) {
    std::string_view word;
    if (!Word(rest, what, word)) return false;
    if (!ParseNumber(word, allowNegative, value)) return Fail("bad number " + Quoted(word));
    return true;
  }

  // A key by its name, or by its make code as 0xHH (the keys without one).
  bool Key(std::string_view& rest, uint8_t& scanCode) {
    std::string_view name;
    if (!Word(rest, "key name", name)) return false;
    if (const KeyInfo* key = KeyByName(name)) {
      scanCode = key->scanCode;
      return true;
    }
    int code = 0;
    if (ParseMakeCode(name, code)) {
      scanCode = static_cast<uint8_t>(code);
      return true;
    }
    return Fail("unknown key " + Quoted(name));
  }

  bool MoveCursor(int64_t ns) {
    // Compared by subtraction so that the sum is not formed before it is known to fit. The cursor
    // stays within 0 and the limit, so the difference cannot go negative.
    if (ns > kMaxCursorNs - cursor_) return Fail("time out of range");
    cursor_ += ns;
    return true;
  }

  void Add(ScriptEvent event, int64_t at) {
    event.atNs = at;
    events_.push_back(std::move(event));
  }

  void AddKey(ScriptEvent::Kind kind, uint8_t scanCode, int64_t at) {
    ScriptEvent event;
    event.kind = kind;
    event.scanCode = scanCode;
    Add(std::move(event), at);
  }

  void AddButton(int button, bool down, int64_t at) {
    ScriptEvent event;
    event.kind = ScriptEvent::Kind::kButton;
    event.button = button;
    event.down = down;
    Add(std::move(event), at);
  }

  bool Wait(std::string_view rest) {
    int64_t ms = 0;
    if (!Number(rest, "milliseconds", false, ms) || !NoMore(rest)) return false;
    // Nine digits of milliseconds are below 10^15 ns, so the product fits before MoveCursor checks
    // it.
    return MoveCursor(ms * kNsPerMs);
  }

  bool KeyCommand(std::string_view rest) {
    uint8_t scanCode = 0;
    if (!Key(rest, scanCode) || !NoMore(rest)) return false;
    // The press carries no character yet; ResolveCharacterCodes fills it in once the shift state
    // at that moment is known.
    AddKey(ScriptEvent::Kind::kPress, scanCode, cursor_);
    AddKey(ScriptEvent::Kind::kRelease, scanCode, cursor_ + kKeyHoldNs);
    return MoveCursor(kKeyStepNs);
  }

  bool Type(std::string_view rest) {
    // The text is the rest of the line after one separator; blanks inside
    // it are typed, trailing ones are not (use "key space").
    if (!rest.empty()) rest.remove_prefix(1);
    while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
    if (rest.empty()) return Fail("missing text");
    for (char character : rest) {
      bool needsShift = false;
      const KeyInfo* key = KeyForCharacter(character, needsShift);
      if (key == nullptr) return Fail("no key types character " + std::to_string(static_cast<uint8_t>(character)));
      // Shift goes down before its key and up after it, at the same two times; the order of adding
      // is what keeps them apart. "type aB" from 0 gives a at 0 to 50, shift and b at 100 to 150,
      // and leaves the cursor at 200.
      if (needsShift) AddKey(ScriptEvent::Kind::kPress, kScanLeftShift, cursor_);
      AddKey(ScriptEvent::Kind::kPress, key->scanCode, cursor_);
      AddKey(ScriptEvent::Kind::kRelease, key->scanCode, cursor_ + kKeyHoldNs);
      if (needsShift) AddKey(ScriptEvent::Kind::kRelease, kScanLeftShift, cursor_ + kKeyHoldNs);
      if (!MoveCursor(kKeyStepNs)) return false;
    }
    return true;
  }

  // press NAME [CODE | -]: the character code the press puts into the
  // buffer, or "-" for port 60h alone; without it, what the key types.
  bool PressOrRelease(bool press, std::string_view rest) {
    uint8_t scanCode = 0;
    if (!Key(rest, scanCode)) return false;
    ScriptEvent event;
    event.kind = press ? ScriptEvent::Kind::kPress : ScriptEvent::Kind::kRelease;
    event.scanCode = scanCode;
    // Only a press takes a code. After "release a" a further word is left in place for NoMore to
    // refuse.
    const std::string_view code = press ? NextWord(rest) : std::string_view();
    if (code == "-") {
      event.portOnly = true;
    } else if (!code.empty()) {
      int64_t value = 0;
      if (!ParseNumber(code, false, value) || value > 255) return Fail("bad character code " + Quoted(code));
      event.charCode = static_cast<uint8_t>(value);
      // Needed beside the code because 0 is a code of its own: "press a 0" buffers 0, while "press
      // a" buffers what the shift state gives. "press a 65" buffers 65 with or without shift.
      event.charGiven = true;
    }
    if (!NoMore(rest)) return false;
    Add(std::move(event), cursor_);
    return true;
  }

  bool Mouse(bool absolute, std::string_view rest) {
    int64_t x = 0, y = 0;
    bool halfColumn = false;
    std::string_view column;
    // A lone ".5" is too short to count as half a column and fails below as a bad number.
    if (absolute && Word(rest, "x", column) && column.size() > 2 &&
        column.substr(column.size() - 2) == ".5") {
      // Half a column: an odd driver unit, as a recorded pointer may give.
      halfColumn = true;
      column.remove_suffix(2);
    }
    if (absolute) {
      // Word has already set the error for a missing x, so this only passes the failure on.
      if (column.empty()) return false;
      if (!ParseNumber(column, true, x)) return Fail("bad number " + Quoted(column));
    } else if (!Number(rest, "x", true, x)) {
      return false;
    }
    if (!Number(rest, "y", true, y) || !NoMore(rest)) return false;
    ScriptEvent event;
    event.kind = absolute ? ScriptEvent::Kind::kMouseTo : ScriptEvent::Kind::kMouseMove;
    event.x = static_cast<int32_t>(x);
    event.y = static_cast<int32_t>(y);
    if (absolute) {
      // The sign is read from the text because x loses it at zero: "-0.5" has x 0 but must give
      // unit -1. Likewise "10.5" gives 21 and "-3.5" gives -7. The column is known not to be empty
      // here.
      const bool negative = column.front() == '-';
      event.unitsX = static_cast<int32_t>(2 * x + (halfColumn ? (negative ? -1 : 1) : 0));
    }
    Add(std::move(event), cursor_);
    return true;
  }

  bool Button(std::string_view rest) {
    std::string_view which, state;
    if (!Word(rest, "button", which)) return false;
    if (which != "left" && which != "right") return Fail("unknown button " + Quoted(which));
    if (!Word(rest, "down or up", state)) return false;
    if (state != "down" && state != "up") return Fail("expected down or up, not " + Quoted(state));
    if (!NoMore(rest)) return false;
    // The cursor stays where it is, as after press and release: the script sets the length of the
    // hold with a wait line between down and up.
    AddButton(which == "left" ? 0 : 1, state == "down", cursor_);
    return true;
  }

  bool Click(std::string_view rest) {
    if (!NoMore(rest)) return false;
    AddButton(0, true, cursor_);
    AddButton(0, false, cursor_ + kKeyHoldNs);
    return MoveCursor(kKeyStepNs);
  }

  // A character a host layout typed that no key of the PC gives: into the
  // buffer with scan code 0, port 60h untouched.
  bool Char(std::string_view rest) {
    int64_t code = 0;
    if (!Number(rest, "character code", false, code) || !NoMore(rest)) return false;
    // Checked before the cast, which would turn 256 into 0.
    if (code > 255) return Fail("bad character code " + std::to_string(code));
    ScriptEvent event;
    event.kind = ScriptEvent::Kind::kTyped;
    event.charCode = static_cast<uint8_t>(code);
    Add(std::move(event), cursor_);
    return true;
  }

  // The window was closed at this moment.
  bool Close(std::string_view rest) {
    if (!NoMore(rest)) return false;
    ScriptEvent event;
    event.kind = ScriptEvent::Kind::kClose;
    Add(std::move(event), cursor_);
    return true;
  }

  bool Shot(std::string_view rest) {
    // Blanks inside the name are kept, since the rest of the line is taken whole.
    const std::string_view file = Trim(rest);
    if (file.empty()) return Fail("missing file name");
    ScriptEvent event;
    event.kind = ScriptEvent::Kind::kShot;
    event.file = std::string(file);
    Add(std::move(event), cursor_);
    return true;
  }

  std::vector<ScriptEvent>& events_;
  int64_t& cursor_;
  std::string* error_ = nullptr;
};

// A press gives upper or lower case by the shift keys held at its moment.
void ResolveCharacterCodes(std::vector<ScriptEvent>& events) {
  // Walks the events in time order with the shift state so far, so the list must be sorted first.
  // A shift press counts even when it is marked for port 60h alone.
  bool shiftHeld = false;
  for (ScriptEvent& event : events) {
    if (event.kind != ScriptEvent::Kind::kPress && event.kind != ScriptEvent::Kind::kRelease) continue;
    const KeyInfo* key = KeyByScanCode(event.scanCode);
    if (key != nullptr && key->modifier) {
      shiftHeld = event.kind == ScriptEvent::Kind::kPress;
      continue;
    }
    if (event.kind == ScriptEvent::Kind::kPress && !event.charGiven && !event.portOnly)
      event.charCode = CharacterCode(event.scanCode, shiftHeld);
  }
}

}  // namespace

// `errorLine` counts from 1, blank and comment lines included, and is 0 on success; `error` is
// written only on failure. A script is taken whole or not at all: one bad line empties `events`.
bool ParseScript(std::string_view text, std::vector<ScriptEvent>& events, int& errorLine, std::string& error) {
  events.clear();
  errorLine = 0;
  int64_t cursor = 0;
  LineParser parser(events, cursor);
  int number = 0;
  while (!text.empty()) {
    ++number;
    std::string_view line = TakeLine(text);
    if (!parser.Parse(line, error)) {
      errorLine = number;
      events.clear();
      return false;
    }
  }
  // Must be stable: a shift and its letter share one time, and the letter would resolve to lower
  // case if it came first. While the hold is shorter than the step the events are already in
  // order; the sort keeps that true should the two times change.
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.atNs < b.atNs; });
  ResolveCharacterCodes(events);
  return true;
}

bool ApplyScriptEvent(const ScriptEvent& event) {
  switch (event.kind) {
    case ScriptEvent::Kind::kPress: {
      // Shift enters nothing into the BIOS buffer; its effect on the
      // character codes is already in the events.
      const KeyInfo* key = KeyByScanCode(event.scanCode);
      // Port-only wins over the rest. A shift key given an explicit code is buffered like any
      // other key, because the script asked for it.
      if (event.portOnly || (!event.charGiven && key != nullptr && key->modifier))
        KeyLatch(event.scanCode);
      else
        KeyPress(event.scanCode, event.charCode);
      return true;
    }
    case ScriptEvent::Kind::kRelease:
      KeyRelease(event.scanCode);
      return true;
    case ScriptEvent::Kind::kTyped:
      KeyTyped(event.charCode);
      return true;
    case ScriptEvent::Kind::kMouseTo:
      // `unitsX` and not `x`: the pixel column cannot hold the half that a recorded pointer may
      // have. `y` is in driver units already.
      MouseMoveTo(event.unitsX, event.y);
      return true;
    case ScriptEvent::Kind::kMouseMove:
      MouseMotion(event.x, event.y);
      return true;
    case ScriptEvent::Kind::kButton:
      MouseButton(event.button, event.down);
      return true;
    case ScriptEvent::Kind::kClose:
      // Recorded here, because the other kinds are recorded inside the keyboard and mouse
      // functions they call.
      internal::RecordInput("close");
      RequestClose();
      return true;
    case ScriptEvent::Kind::kShot:
      // False hands the event back to the caller, which has to write the screen file itself.
      break;
  }
  return false;
}

// The reverse of LineParser::Key for make codes 01h to 7Fh. A code with the top bit set would give
// text the parser refuses.
std::string ScriptKeyName(uint8_t scanCode) {
  const std::string_view name = KeyName(scanCode);
  if (!name.empty()) return std::string(name);
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string("0x") + kHex[scanCode >> 4 & 0x0F] + kHex[scanCode & 0x0F];
}

namespace {

constexpr std::string_view kHeaderFirst = "# vuro replay ";

// Switches are written blank-separated; a blank, '#', '%' or control
// character inside one is written %XX.
bool NeedsEscape(unsigned char c) { return c <= ' ' || c == '#' || c == '%' || c == 0x7F; }

std::string EscapeSwitch(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Unescaped, a blank would split the switch in two and a '%' would be read as an escape: "a b"
    // becomes "a%20b" and "50%" becomes "50%25". Bytes from 80h up pass unchanged.
    if (NeedsEscape(byte)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool UnescapeSwitch(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%20" passes with i + 2 = 2 below size 3, "%2" at the
    // end is refused.
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

}  // namespace

// The header lives in comment lines, so ParseScript can run over the same text and skip it. True
// with `present` false means a plain script; on failure the header is reset and `errorLine` names
// the line.
bool ReadReplayHeader(std::string_view text, ReplayHeader& header, int& errorLine, std::string& error) {
  header = ReplayHeader{};
  errorLine = 0;
  int number = 0;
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
      if (line.substr(0, kHeaderFirst.size()) != kHeaderFirst) return true;  // a plain script
      // Compared as text, so "01" does not pass for 1; blanks around the number do no harm.
      if (Trim(line.substr(kHeaderFirst.size())) != std::to_string(kReplayFormat))
        return fail("replay format " + Quoted(Trim(line.substr(kHeaderFirst.size()))) + " is not 1");
      header.present = true;
      continue;
    }
    line = Trim(line);
    // A blank line ends the header as well. A "# clock" further down is an ordinary comment.
    if (line.empty() || line.front() != '#') return true;  // the input begins
    std::string_view rest = Trim(line.substr(1));
    const std::string_view field = NextWord(rest);
    rest = Trim(rest);
    if (field == "clock") {
      // The optional doubles as the mark that the line was seen, so a repeated field is an error
      // and does not replace the first.
      if (header.clockSeconds) return fail("a second clock line");
      int64_t seconds = 0;
      if (!ParseClock(std::string(rest), seconds, header.clockMilliseconds))
        return fail("bad clock " + Quoted(rest) + " (YYYY-MM-DD HH:MM:SS.mmm)");
      header.clockSeconds = seconds;
    } else if (field == "machine") {
      if (header.profile) return fail("a second machine line");
      Profile profile;
      std::string message;
      if (!ParseMachine(std::string(rest), profile, message)) return fail(message);
      header.profile = profile;
    } else if (field == "switches") {
      if (header.switches) return fail("a second switches line");
      std::vector<std::string> switches;
      while (!rest.empty()) {
        const std::string_view word = NextWord(rest);
        std::string parameter;
        if (!UnescapeSwitch(word, parameter)) return fail("bad switch " + Quoted(word));
        switches.push_back(parameter);
        rest = Trim(rest);
      }
      // Set even when the line names none: an empty list says the recording had no switches, no
      // value says the line was absent.
      header.switches = switches;
    } else if (field == "file") {
      if (header.hiscoreFile) return fail("a second file line");
      const std::string_view name = NextWord(rest);
      if (name != kReplayHiscoreName) return fail("no file " + Quoted(name) + " in a replay (only vuro.his)");
      const std::string_view encoded = Trim(rest);
      // Checked before decoding: a line of megabytes is refused as it is.
      if (encoded.size() > (kReplayHiscoreLimit + 2) / 3 * 4)
        return fail("the file is larger than " + std::to_string(kReplayHiscoreLimit) + " bytes");
      std::optional<std::string> bytes = Base64Decode(encoded);
      if (!bytes) return fail("the file is not base64");
      // The check on the text rounds up to whole groups of four characters and so lets up to two
      // bytes too many through: for a limit of 100 it allows 136 characters, which can hold 102
      // bytes.
      if (bytes->size() > kReplayHiscoreLimit)
        return fail("the file is larger than " + std::to_string(kReplayHiscoreLimit) + " bytes");
      header.hiscoreFile = std::move(bytes);
    }
    // Any other comment is a comment.
  }
  return true;
}

// Writes the lines ReadReplayHeader reads, with no blank line among them, since that would end the
// header early. Input lines can follow directly.
std::string ReplayHeaderText(int64_t clockSeconds, int clockMilliseconds, const Profile& profile,
                             const std::vector<std::string>& switches,
                             const std::optional<std::string>& hiscoreFile) {
  std::string text = std::string(kHeaderFirst) + std::to_string(kReplayFormat) + "\n";
  text += "# clock " + ClockText(clockSeconds, clockMilliseconds) + "\n";
  text += "# machine " + MachineText(profile) + "\n";
  text += "# switches";
  for (const std::string& parameter : switches) text += " " + EscapeSwitch(parameter);
  text += "\n";
  if (hiscoreFile) {
    // The game reads no more of the file than this: the rest changes nothing.
    const std::string_view read = std::string_view(*hiscoreFile).substr(0, kReplayHiscoreLimit);
    text += "# file " + std::string(kReplayHiscoreName);
    // An empty file is written as its name alone, which keeps it apart from no file, where the
    // whole line is left out.
    if (!read.empty()) text += " " + Base64Encode(read);
    text += "\n";
  }
  return text;
}

}  // namespace machine
