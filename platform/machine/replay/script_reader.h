// Input scripts read: the headless mode's input, and the form replays are
// written in (the language itself is script_language.h). Every backend
// reads them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/input/input_event.h"
#include "platform/machine/machine.h"
#include "platform/machine/replay/script_language.h"

namespace machine {

// A script's lines, from text or from a host file read a line at a time,
// so that a long script never sits in memory whole.
class ScriptLines {
 public:
  explicit ScriptLines(std::string text = {});
  ~ScriptLines();
  ScriptLines(const ScriptLines&) = delete;
  ScriptLines& operator=(const ScriptLines&) = delete;

  // The host file at `path`: 0, or the errno of the failed open or read.
  // What cannot be read twice (a pipe) is read whole here.
  static int Open(const std::string& path, std::unique_ptr<ScriptLines>& lines);

  // The next line without its LF or CR LF; false at the end, or when the
  // file fails (ReadError then says why).
  bool Next(std::string_view& line);
  // Back to the first line.
  bool Rewind();
  int ReadError() const { return readError_; }

 private:
  std::string text_;
  size_t at_ = 0;
  FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  int readError_ = 0;
};

// A script's events in time order, read as the clock needs them: only the
// events a line may still overtake are held (a key's release is 50 ms
// after the lines that follow it may begin).
class ScriptReader {
 public:
  ScriptReader();  // no input
  explicit ScriptReader(std::unique_ptr<ScriptLines> lines);
  ~ScriptReader();
  ScriptReader(ScriptReader&&) noexcept;
  ScriptReader& operator=(ScriptReader&&) noexcept;

  // The next event, with the character code its press gives by the shift
  // state of that moment; nullptr when none is left or a line is malformed.
  const InputEvent* Peek();
  void Pop();
  // A malformed line (or a failed read): its number (from 1) and what is wrong.
  bool Failed() const { return errorLine_ != 0; }
  int ErrorLine() const { return errorLine_; }
  const std::string& Error() const { return error_; }
  // Reads every line once, to find a malformed one before anything runs,
  // then starts again from the first. False on a malformed line.
  bool CheckWhole();

 private:
  struct Pending {
    InputEvent event;
    uint64_t order;
    bool operator>(const Pending& other) const {
      return event.atNs != other.event.atNs ? event.atNs > other.event.atNs : order > other.order;
    }
  };
  void Restart();
  void ReadLine();

  std::unique_ptr<ScriptLines> lines_;
  std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> pending_;
  std::optional<InputEvent> next_;
  std::vector<InputEvent> lineEvents_;
  int64_t cursor_ = 0;
  uint64_t order_ = 0;
  int lineNumber_ = 0;
  bool plainShotNames_ = false;
  bool shiftHeld_ = false;
  bool ended_ = false;
  int errorLine_ = 0;
  std::string error_;
};

// Turns script text into events in time order; a press carries the BIOS
// character code it gives with the shift state of that moment. On a
// malformed line: false, `errorLine` is its number (from 1) and `error`
// says what is wrong.
bool ParseScript(std::string_view text, std::vector<InputEvent>& events, int& errorLine, std::string& error);

}  // namespace machine
