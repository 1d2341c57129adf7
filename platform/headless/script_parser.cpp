// The input-script language: one command a line, each placed on a time
// cursor that starts at 0 ms.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/machine/keyboard_layout.h"

namespace headless {

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kKeyHoldNs = 50 * kNsPerMs;
// The step is longer than the hold, so a typed key has been up for 50 ms when the next one goes
// down.
constexpr int64_t kKeyStepNs = 100 * kNsPerMs;
// Nine digits at most: pixel columns doubled into driver units still fit
// 32 bits, and no sum of waits comes near the end of the 64-bit clock.
constexpr size_t kMaxDigits = 9;
// About 1.15e18 ns, while the 64-bit range ends near 9.2e18: adding a key hold to a cursor at this
// ceiling cannot overflow.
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
  // The blank that ended the word stays in `rest`; Type relies on it to tell the separator from
  // blanks that are to be typed.
  rest.remove_prefix(end);
  return word;
}

// Takes decimal digits, with a leading '-' where allowed; an empty word, a lone '-', a '+' and a
// tenth digit are refused. The sign does not count as a digit. After a failure `value` may hold a
// partial result, so the return must be tested first.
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

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Turns one line at a time into events appended to the caller's list, placed by the caller's
// cursor. Both are held by reference and must outlive the parser; that is how time carries on from
// line to line. A command that fails may already have appended events, which ParseScript then
// drops with the rest.
class LineParser {
 public:
  LineParser(std::vector<Event>& events, int64_t& cursor) : events_(events), cursor_(cursor) {}

  // False with `error` on a malformed line.
  bool Parse(std::string_view line, std::string& error) {
    // A '#' ends the line wherever it stands, even inside the text of `type` or the file name of
    // `shot`.
    const size_t comment = line.find('#');
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    std::string_view rest = line;
    const std::string_view command = NextWord(rest);
    if (command.empty()) return true;
    // Set before the dispatch because Fail writes through it. A blank line has already returned
    // and leaves `error` untouched.
    error_ = &error;
    if (command == "wait") return Wait(rest);
    if (command == "key") return KeyCommand(rest);
    if (command == "type") return Type(rest);
    if (command == "press" || command == "release") return PressOrRelease(command == "press", rest);
    if (command == "mouse" || command == "move") return Mouse(command == "mouse", rest);
    if (command == "button") return Button(rest);
    if (command == "click") return Click(rest);
    if (command == "shot") return Shot(rest);
    return Fail("unknown command " + Quoted(command));
  }

 private:
  // Returns false so that a command can report and give up in one statement.
  bool Fail(const std::string& message) {
    *error_ = message;
    return false;
  }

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

  bool Key(std::string_view& rest, const machine::KeyInfo*& key) {
    std::string_view name;
    if (!Word(rest, "key name", name)) return false;
    key = machine::KeyByName(name);
    if (key == nullptr) return Fail("unknown key " + Quoted(name));
    return true;
  }

  bool MoveCursor(int64_t ns) {
    // Compares with the room left, since the sum itself might overflow. `ns` is not negative here:
    // Wait refuses a '-', and the other callers pass the fixed step.
    if (ns > kMaxCursorNs - cursor_) return Fail("time out of range");
    cursor_ += ns;
    return true;
  }

  void Add(Event event, int64_t at) {
    event.atNs = at;
    events_.push_back(std::move(event));
  }

  void AddKey(Event::Kind kind, uint8_t scanCode, int64_t at) {
    Event event;
    event.kind = kind;
    event.scanCode = scanCode;
    Add(std::move(event), at);
  }

  void AddButton(int button, bool down, int64_t at) {
    Event event;
    event.kind = Event::Kind::kButton;
    event.button = button;
    event.down = down;
    Add(std::move(event), at);
  }

  bool Wait(std::string_view rest) {
    int64_t ms = 0;
    if (!Number(rest, "milliseconds", false, ms) || !NoMore(rest)) return false;
    return MoveCursor(ms * kNsPerMs);
  }

  // With the cursor at 200 ms this gives a press at 200, a release at 250, and leaves the cursor
  // at 300.
  bool KeyCommand(std::string_view rest) {
    const machine::KeyInfo* key = nullptr;
    if (!Key(rest, key) || !NoMore(rest)) return false;
    AddKey(Event::Kind::kPress, key->scanCode, cursor_);
    AddKey(Event::Kind::kRelease, key->scanCode, cursor_ + kKeyHoldNs);
    return MoveCursor(kKeyStepNs);
  }

  // Each character takes one step. From a cursor at 0, a shifted character and then a plain one
  // give shift and key down at 0, key and then shift up at 50, the second key down at 100 and up
  // at 150, and a cursor at 200.
  bool Type(std::string_view rest) {
    // The text is the rest of the line after one separator; blanks inside
    // it are typed, trailing ones are not (use "key space").
    if (!rest.empty()) rest.remove_prefix(1);
    while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
    if (rest.empty()) return Fail("missing text");
    for (char character : rest) {
      bool needsShift = false;
      const machine::KeyInfo* key = machine::KeyForCharacter(character, needsShift);
      // The cast matters where char is signed: a byte above 127 is reported as 128 to 255, not as
      // a negative number.
      if (key == nullptr) return Fail("no key types character " + std::to_string(static_cast<uint8_t>(character)));
      if (needsShift) AddKey(Event::Kind::kPress, machine::kScanLeftShift, cursor_);
      AddKey(Event::Kind::kPress, key->scanCode, cursor_);
      AddKey(Event::Kind::kRelease, key->scanCode, cursor_ + kKeyHoldNs);
      if (needsShift) AddKey(Event::Kind::kRelease, machine::kScanLeftShift, cursor_ + kKeyHoldNs);
      if (!MoveCursor(kKeyStepNs)) return false;
    }
    return true;
  }

  // The cursor stays put, so presses on successive lines fall on the same moment; a `wait` before
  // the `release` sets how long the key is held.
  bool PressOrRelease(bool press, std::string_view rest) {
    const machine::KeyInfo* key = nullptr;
    if (!Key(rest, key) || !NoMore(rest)) return false;
    AddKey(press ? Event::Kind::kPress : Event::Kind::kRelease, key->scanCode, cursor_);
    return true;
  }

  bool Mouse(bool absolute, std::string_view rest) {
    int64_t x = 0, y = 0;
    if (!Number(rest, "x", true, x) || !Number(rest, "y", true, y) || !NoMore(rest)) return false;
    Event event;
    event.kind = absolute ? Event::Kind::kMouseTo : Event::Kind::kMouseMove;
    event.x = static_cast<int32_t>(x);
    event.y = static_cast<int32_t>(y);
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
    AddButton(which == "left" ? 0 : 1, state == "down", cursor_);
    return true;
  }

  bool Click(std::string_view rest) {
    if (!NoMore(rest)) return false;
    AddButton(0, true, cursor_);
    AddButton(0, false, cursor_ + kKeyHoldNs);
    return MoveCursor(kKeyStepNs);
  }

  bool Shot(std::string_view rest) {
    // The whole remainder is the name, so blanks inside it are kept.
    const std::string_view file = Trim(rest);
    if (file.empty()) return Fail("missing file name");
    Event event;
    event.kind = Event::Kind::kShot;
    event.file = std::string(file);
    Add(std::move(event), cursor_);
    return true;
  }

  std::vector<Event>& events_;
  int64_t& cursor_;
  std::string* error_ = nullptr;
};

// A press gives upper or lower case by the shift keys held at its moment.
void ResolveCharacterCodes(std::vector<Event>& events) {
  bool shiftHeld = false;
  // The events must already be in time order, because the shift state is carried from each one to
  // the next.
  for (Event& event : events) {
    if (event.kind != Event::Kind::kPress && event.kind != Event::Kind::kRelease) continue;
    const machine::KeyInfo* key = machine::KeyByScanCode(event.scanCode);
    if (key != nullptr && key->modifier) {
      shiftHeld = event.kind == Event::Kind::kPress;
      continue;
    }
    if (event.kind == Event::Kind::kPress) event.charCode = machine::CharacterCode(event.scanCode, shiftHeld);
  }
}

}  // namespace

bool ParseScript(std::string_view text, std::vector<Event>& events, int& errorLine, std::string& error) {
  events.clear();
  errorLine = 0;
  int64_t cursor = 0;
  LineParser parser(events, cursor);
  int number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline. Without the npos test, `end + 1` would wrap to 0, nothing
    // would be removed and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!parser.Parse(line, error)) {
      // Lines count from 1, which leaves an `errorLine` of 0 to mean success.
      errorLine = number;
      events.clear();
      return false;
    }
  }
  // The sort is stable because events of one moment must keep their script order: a shift pressed
  // together with its key has to stay ahead of it, or the key would get its unshifted code.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.atNs < b.atNs; });
  ResolveCharacterCodes(events);
  return true;
}

}  // namespace headless
