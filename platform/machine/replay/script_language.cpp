// The input-script language: one command a line, each placed on a time
// cursor that starts at 0 ms.
#include "platform/machine/replay/script_language.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/core/hex_digit.h"
#include "board/core/script_words.h"
#include "board/core/shown_text.h"
#include "board/core/whole_number.h"
#include "platform/machine/input/keyboard_layout.h"

namespace machine {

namespace {

constexpr int64_t kNsPerMs = 1000000;
// "key", "type" and "click" hold for 50 ms and then move the cursor by 100 ms. The release
// therefore falls before anything the next command places, which keeps the event list in time
// order.
constexpr int64_t kKeyHoldNs = 50 * kNsPerMs;
constexpr int64_t kKeyStepNs = 100 * kNsPerMs;
// Nine digits at most: pixel columns doubled into driver units still fit
// 32 bits, and no sum of waits comes near the end of the 64-bit clock.
constexpr size_t kMaxDigits = 9;
// About 1.15e18 ns, far enough below the 64-bit limit that adding a key hold to a cursor standing
// at the maximum cannot overflow.
constexpr int64_t kMaxCursorNs = int64_t{1} << 60;

using Kind = InputEvent::Kind;

// The commands that are one event each: read by the parser and written by
// ScriptLine from this one table. "press" gives a latch too, with "-".
struct EventCommand {
  std::string_view word;
  Kind kind;
};
constexpr EventCommand kEventCommands[] = {
    {"press", Kind::kPress},   {"press", Kind::kLatch}, {"release", Kind::kRelease},
    {"char", Kind::kTyped},    {"move", Kind::kMotion}, {"mouse", Kind::kMoveTo},
    {"button", Kind::kButton}, {"close", Kind::kClose}, {"shot", Kind::kShot},
};

// The first match wins, so "press" gives kPress. PressOrRelease turns it into a latch once it has
// seen the "-".
const EventCommand* CommandNamed(std::string_view word) {
  for (const EventCommand& command : kEventCommands)
    if (command.word == word) return &command;
  return nullptr;
}

// Empty for a kind without a row in the table, such as kScreenshot or kCapture.
std::string_view CommandFor(Kind kind) {
  for (const EventCommand& command : kEventCommands)
    if (command.kind == kind) return command.word;
  return {};
}

using board::script::IsBlank;
using board::script::NextWord;
using board::script::Trim;

bool ParseNumber(std::string_view word, bool allowNegative, int64_t& value) {
  return board::ReadWholeNumber(word, allowNegative, kMaxDigits, value);
}

// "0x" and two hex digits: a make code 01h..7Fh. The recorder writes them
// in lower case, the one case a script may use.
bool ParseMakeCode(std::string_view word, int& code) {
  if (word.size() != 4 || word[0] != '0' || word[1] != 'x') return false;
  code = 0;
  for (char c : word.substr(2)) {
    const int digit = c >= 'A' && c <= 'F' ? -1 : board::HexDigit(c);
    if (digit < 0) return false;
    // For example "0x1c" gives 1 * 16 + 12 = 28.
    code = code * 16 + digit;
  }
  return code >= 0x01 && code <= 0x7F;
}

// Parses one line into events appended to the caller's list, placed from the caller's cursor. Both
// are held by reference and must outlive the parser. Most commands check the whole line before
// adding anything, but "type" adds as it goes: when a later character fails, the events of the
// earlier ones stay in the list and the cursor has moved.
class LineParser {
 public:
  LineParser(std::vector<InputEvent>& events, int64_t& cursor) : events_(events), cursor_(cursor) {}

  // A replay comes from outside (downloaded, sent to the board): its
  // shots may write only plain names in the current folder.
  void OnlyPlainShotNames() { plainShotNames_ = true; }

  // False with `error` on a malformed line.
  bool Parse(std::string_view line, std::string& error) {
    // Cut before the command is known, so a '#' ends the text of "type" and the file name of
    // "shot" as well: "type a#b" types only "a".
    const size_t comment = line.find('#');
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    std::string_view rest = line;
    const std::string_view command = NextWord(rest);
    if (command.empty()) return true;
    // Has to be set before any handler runs, because Fail writes through it. Blank and comment
    // lines return earlier and leave the caller's string alone.
    error_ = &error;
    // These four are not in the table because they are not one event each: "wait" only moves the
    // cursor, the others expand into presses and releases.
    if (command == "wait") return Wait(rest);
    if (command == "key") return KeyCommand(rest);
    if (command == "type") return Type(rest);
    if (command == "click") return Click(rest);
    const EventCommand* event = CommandNamed(command);
    if (event == nullptr) return Fail("unknown command " + board::Quoted(command));
    switch (event->kind) {
      case Kind::kPress:
      case Kind::kLatch:
      case Kind::kRelease: return PressOrRelease(event->kind != Kind::kRelease, rest);
      case Kind::kMotion:
      case Kind::kMoveTo: return Mouse(event->kind == Kind::kMoveTo, rest);
      case Kind::kButton: return Button(rest);
      case Kind::kShot: return Shot(rest);
      case Kind::kClose: return Close(rest);
      case Kind::kTyped: return Char(rest);
      case Kind::kScreenshot:
      case Kind::kCapture: break;
    }
    return Fail("unknown command " + board::Quoted(command));
  }

 private:
  bool Fail(const std::string& message) {
    *error_ = message;
    return false;
  }

  // Handlers call this before they add events or move the cursor, so a line with a surplus word
  // changes nothing.
  bool NoMore(std::string_view rest) {
    rest = Trim(rest);
    if (!rest.empty()) return Fail("unexpected " + board::Quoted(rest));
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
    if (!ParseNumber(word, allowNegative, value)) return Fail("bad number " + board::Quoted(word));
    return true;
  }

  // A key by its name, or by its make code as 0xHH (the keys without one).
  bool Key(std::string_view& rest, uint8_t& scanCode) {
    std::string_view name;
    if (!Word(rest, "key name", name)) return false;
    // Names are tried first; only a word that names no key is read as a make code.
    if (const KeyInfo* key = KeyByName(name)) {
      scanCode = key->scanCode;
      return true;
    }
    int code = 0;
    if (ParseMakeCode(name, code)) {
      scanCode = static_cast<uint8_t>(code);
      return true;
    }
    return Fail("unknown key " + board::Quoted(name));
  }

  bool MoveCursor(int64_t ns) {
    // Compared by subtraction, so the sum is formed only once it is known to fit. On failure the
    // cursor stays where it was.
    if (ns > kMaxCursorNs - cursor_) return Fail("time out of range");
    cursor_ += ns;
    return true;
  }

  void Add(InputEvent event, int64_t at) {
    event.atNs = at;
    events_.push_back(std::move(event));
  }

  void AddKey(InputEvent::Kind kind, uint8_t scanCode, int64_t at) {
    InputEvent event;
    event.kind = kind;
    event.scanCode = scanCode;
    Add(std::move(event), at);
  }

  void AddButton(int button, bool down, int64_t at) {
    InputEvent event;
    event.kind = InputEvent::Kind::kButton;
    event.button = button;
    event.down = down;
    Add(std::move(event), at);
  }

  bool Wait(std::string_view rest) {
    int64_t ms = 0;
    if (!Number(rest, "milliseconds", false, ms) || !NoMore(rest)) return false;
    // Nine digits of milliseconds are just under 1e15 ns, so the product fits before MoveCursor
    // checks it.
    return MoveCursor(ms * kNsPerMs);
  }

  bool KeyCommand(std::string_view rest) {
    uint8_t scanCode = 0;
    if (!Key(rest, scanCode) || !NoMore(rest)) return false;
    // No character code is given here; ResolveCharacterCode fills it in from the shift state.
    AddKey(InputEvent::Kind::kPress, scanCode, cursor_);
    AddKey(InputEvent::Kind::kRelease, scanCode, cursor_ + kKeyHoldNs);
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
      // Shift is added before the key and released after it, though the times are equal:
      // ResolveCharacterCode follows list order and must see shift held when it reaches the key.
      // With "type Ab" from 0 ms, where only A needs shift, shift and A go down at 0 and up at 50,
      // b goes down at 100 and up at 150, and the cursor ends at 200.
      if (needsShift) AddKey(InputEvent::Kind::kPress, kScanLeftShift, cursor_);
      AddKey(InputEvent::Kind::kPress, key->scanCode, cursor_);
      AddKey(InputEvent::Kind::kRelease, key->scanCode, cursor_ + kKeyHoldNs);
      if (needsShift) AddKey(InputEvent::Kind::kRelease, kScanLeftShift, cursor_ + kKeyHoldNs);
      if (!MoveCursor(kKeyStepNs)) return false;
    }
    return true;
  }

  // press NAME [CODE | -]: the character code the press puts into the
  // buffer, or "-" for port 60h alone; without it, what the key types.
  bool PressOrRelease(bool press, std::string_view rest) {
    uint8_t scanCode = 0;
    if (!Key(rest, scanCode)) return false;
    InputEvent event;
    event.kind = press ? InputEvent::Kind::kPress : InputEvent::Kind::kRelease;
    event.scanCode = scanCode;
    // A release takes no code, so a word after its key is left for NoMore to refuse.
    const std::string_view code = press ? NextWord(rest) : std::string_view();
    if (code == "-") {
      event.kind = Kind::kLatch;
    } else if (!code.empty()) {
      int64_t value = 0;
      if (!ParseNumber(code, false, value) || value > 255) return Fail("bad character code " + board::Quoted(code));
      event.charCode = static_cast<uint8_t>(value);
      // Marks the code as explicit, so that even "press a 0" keeps its 0 instead of getting the
      // key's usual character.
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
    if (absolute && Word(rest, "x", column) && column.size() > 2 && column.substr(column.size() - 2) == ".5") {
      // Half a column: an odd driver unit, as a recorded pointer may give.
      halfColumn = true;
      column.remove_suffix(2);
    }
    if (absolute) {
      // Word has already set the error when x is missing. A column cannot become empty by losing
      // its ".5", since it had to be longer than two characters.
      if (column.empty()) return false;
      if (!ParseNumber(column, true, x)) return Fail("bad number " + board::Quoted(column));
    } else if (!Number(rest, "x", true, x)) {
      return false;
    }
    if (!Number(rest, "y", true, y) || !NoMore(rest)) return false;
    InputEvent event;
    if (absolute) {
      // The sign is read from the text because "-0" parses to 0 and would lose it. "10.5" gives 2
      // * 10 + 1 = 21, "-3.5" gives -6 - 1 = -7 and "-0.5" gives -1.
      const bool negative = column.front() == '-';
      event = InputEvent::MoveTo(static_cast<int32_t>(2 * x + (halfColumn ? (negative ? -1 : 1) : 0)),
                                 static_cast<int32_t>(y));
    } else {
      event = InputEvent::Motion(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
    Add(std::move(event), cursor_);
    return true;
  }

  bool Button(std::string_view rest) {
    std::string_view which, state;
    if (!Word(rest, "button", which)) return false;
    if (which != "left" && which != "right") return Fail("unknown button " + board::Quoted(which));
    if (!Word(rest, "down or up", state)) return false;
    if (state != "down" && state != "up") return Fail("expected down or up, not " + board::Quoted(state));
    if (!NoMore(rest)) return false;
    // Button 0 is left and 1 is right, the numbering ScriptLine writes back.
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
    if (code > 255) return Fail("bad character code " + std::to_string(code));
    InputEvent event;
    event.kind = InputEvent::Kind::kTyped;
    event.charCode = static_cast<uint8_t>(code);
    Add(std::move(event), cursor_);
    return true;
  }

  // The window was closed at this moment.
  bool Close(std::string_view rest) {
    if (!NoMore(rest)) return false;
    InputEvent event;
    event.kind = InputEvent::Kind::kClose;
    Add(std::move(event), cursor_);
    return true;
  }

  bool Shot(std::string_view rest) {
    // The whole rest of the line is the name, so it may contain blanks.
    const std::string_view file = Trim(rest);
    if (file.empty()) return Fail("missing file name");
    // The ".." test looks anywhere in the name, so "a..b" is refused too.
    if (plainShotNames_ && (file.find('/') != std::string_view::npos || file.find("..") != std::string_view::npos))
      return Fail("a replay's shot is a plain file name in the current folder, not " + board::Quoted(file));
    InputEvent event;
    event.kind = InputEvent::Kind::kShot;
    event.file = std::string(file);
    Add(std::move(event), cursor_);
    return true;
  }

  std::vector<InputEvent>& events_;
  int64_t& cursor_;
  std::string* error_ = nullptr;
  bool plainShotNames_ = false;
};

}  // namespace

// Meant to be called on events in order with the same `shiftHeld`, which carries the modifier
// state from one event to the next. Events that are not keys leave it alone.
void ResolveCharacterCode(InputEvent& event, bool& shiftHeld) {
  if (event.kind != Kind::kPress && event.kind != Kind::kLatch && event.kind != Kind::kRelease) return;
  const KeyInfo* key = KeyByScanCode(event.scanCode);
  if (key != nullptr && key->modifier) {
    // A latched modifier counts as held, just like a pressed one.
    shiftHeld = event.kind != Kind::kRelease;
    return;
  }
  // A code given in the script wins, and latches and releases get none.
  if (event.kind == Kind::kPress && !event.charGiven) event.charCode = CharacterCode(event.scanCode, shiftHeld);
}

bool ParseScriptLine(std::string_view line, bool onlyPlainShotNames, int64_t& cursor, std::vector<InputEvent>& events,
                     std::string& error) {
  // A new parser for each line: only the cursor and the event list, both owned by the caller,
  // carry over to the next one.
  LineParser parser(events, cursor);
  if (onlyPlainShotNames) parser.OnlyPlainShotNames();
  return parser.Parse(line, error);
}

// Writes an event in the form Parse reads. The time is not part of the line: `atNs` is ignored,
// and the waits have to be written separately.
std::string ScriptLine(const InputEvent& event) {
  std::string line(CommandFor(event.kind));
  switch (event.kind) {
    // The code is written out even when it is 0, so reading the line back sets `charGiven` and the
    // character does not depend on the shift state worked out then.
    case Kind::kPress: return line + " " + ScriptKeyName(event.scanCode) + " " + std::to_string(event.charCode);
    case Kind::kLatch: return line + " " + ScriptKeyName(event.scanCode) + " -";
    case Kind::kRelease: return line + " " + ScriptKeyName(event.scanCode);
    case Kind::kTyped: return line + " " + std::to_string(event.charCode);
    case Kind::kMotion: return line + " " + std::to_string(event.dx) + " " + std::to_string(event.dy);
    case Kind::kMoveTo: {
      // Pixel columns; an odd driver unit is half a column.
      std::string column = std::to_string(event.x / 2);
      // Division rounds toward zero, so 21 becomes "10.5" and -7 becomes "-3.5". For -1 the
      // quotient is 0, which prints without a sign, so the minus is added by hand to give "-0.5".
      if (event.x % 2 != 0) column = (event.x < 0 && event.x / 2 == 0 ? "-" : "") + column + ".5";
      return line + " " + column + " " + std::to_string(event.y);
    }
    case Kind::kButton: return line + (event.button == 0 ? " left" : " right") + (event.down ? " down" : " up");
    case Kind::kClose: return line;
    case Kind::kShot: return line + " " + event.file;
    case Kind::kScreenshot:
    case Kind::kCapture: break;
  }
  return {};
}

// A key without a name is written as its make code, which Key reads back through ParseMakeCode for
// codes 01h to 7Fh.
std::string ScriptKeyName(uint8_t scanCode) {
  const std::string_view name = KeyName(scanCode);
  if (!name.empty()) return std::string(name);
  std::string code = "0x";
  board::AppendHex(code, scanCode);
  return code;
}

}  // namespace machine
