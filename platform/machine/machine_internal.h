// What the parts of the emulated PC share with each other, and nobody else.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine/machine.h"

namespace machine::internal {

// A close request is waiting (close_request.cpp); acted on by the next
// operation.
extern std::atomic<int> closeRequested;
[[noreturn]] void ActOnCloseRequest();
// Every platform operation starts here: acts on a pending close request.
// Inline: the game polls in loops of up to millions of rounds.
inline void EnterOperation() {
  if (closeRequested.load(std::memory_order_relaxed) != 0) ActOnCloseRequest();
}
// The close handler is running: the program is ending, waits must be short.
bool Closing();

// Moves the clock to `target` through the backend (or at once without one).
void WaitUntil(int64_t target, WaitKind kind);
// The clock (clock.cpp): the time, and the first time past which a move
// of it calls the retrace observer; and the quiet polls the backend
// announced (SetQuietPolls). Read by the polls' fast path.
extern int64_t clockNow;
extern int64_t observedRetraceDueNs;
struct QuietPolls {
  int64_t stepNs = 0;
  int64_t untilNs = std::numeric_limits<int64_t>::min();
};
extern QuietPolls quietPolls;
void PollThroughBackend();
// A polling operation ran: lets the backend move time and deliver input.
inline void PollBackend() {
  const int64_t target = clockNow + quietPolls.stepNs;
  if (target < quietPolls.untilNs && target < observedRetraceDueNs) {
    clockNow = target;  // SetNow, with no observer due
    EnterOperation();
  } else {
    PollThroughBackend();
  }
}

const Profile& CurrentProfile();

// An input reached the emulated PC: its script line, for the replay.
void RecordInput(const std::string& line);

// The text page and its cursor, shared by the video BIOS and the console.
struct TextCursor {
  int column = 0, row = 0;
};
TextCursor& Cursor();
uint8_t* TextMemory();

// The kind of file step whose errno is being turned into a DOS number; an
// errno without a DOS counterpart falls back by kind.
enum class FileStep { kOpen, kRead, kWrite, kOther };
uint16_t DosErrorFromErrno(int error, FileStep step);

// The file layer's fault plan (fault_plan.cpp): one counted file
// operation. The planned close request is noticed as it begins, the planned
// failure answers instead of it, the planned power cut comes right after it.
class FileOperation {
 public:
  FileOperation();
  ~FileOperation();
  FileOperation(const FileOperation&) = delete;
  FileOperation& operator=(const FileOperation&) = delete;
  bool Fails(uint16_t& error) const;
  // For an operation on a name: the planned failure, or the host's name
  // with its folder known to the disk model.
  uint16_t Begin(std::string_view name, std::string& path) const;

 private:
  uint32_t number_;
};
// The planned disk keeps no locks.
bool DiskKeepsNoLocks();
// The disk model, kept only while a power cut is planned: a folder about to
// change, a folder and a file's data made durable, a file newly created.
void TouchFolder(const std::string& folder);
void CommitFolder(const std::string& folder);
void CommitData(int fd);
void NewFile(int fd);

// Standard output, unbuffered. False with errno set on failure.
bool WriteStandardOutput(std::string_view bytes);

// The console without the close check, for the run-time error report.
// `reportingError`: a failing mirror is ignored instead of reported.
void ConsoleOutput(std::string_view text, bool lineEnd, bool reportingError);
// A mode set cleared the page and put its cursor at the top left.
void ConsoleCursorHomed();

// Power-on state of each part.
void ResetClock(std::optional<int64_t> clockStart, int milliseconds);
void ResetVideo();
void ResetConsole();
void ResetKeyboard();
void ResetMouse();
void ResetHeap(uint32_t memory);
void ResetFiles();
void ResetProcessor();
void ResetRandom();
void ResetClose();

}  // namespace machine::internal
