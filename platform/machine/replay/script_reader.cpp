// A script read as the clock needs it: its lines from text or a host
// file, their events held in time order.
#include "platform/machine/replay/script_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/core/replay_header.h"
#include "board/core/script_words.h"
#include "platform/machine/replay/script_language.h"

namespace machine {

using board::script::TakeLine;

ScriptLines::ScriptLines(std::string text) : text_(std::move(text)) {}

ScriptLines::~ScriptLines() {
  if (file_ != nullptr) std::fclose(file_);
  // getline allocates and grows this buffer with malloc, so free releases it; for text input it is
  // still null, which free accepts.
  std::free(buffer_);
}

int ScriptLines::Open(const std::string& path, std::unique_ptr<ScriptLines>& lines) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  if (!S_ISREG(info.st_mode)) {
    // A pipe is read once: whole, now, from this very open (another could
    // meet another writer, or none).
    std::string text;
    char chunk[65536];
    ssize_t got;
    // A read broken off by a signal is tried again. The loop leaves got at 0 for the end of the
    // pipe and below 0 for a real error, whose errno must be taken before close can change it.
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
      if (got > 0) text.append(chunk, static_cast<size_t>(got));
    const int error = got < 0 ? errno : 0;
    ::close(fd);
    if (error != 0) return error;
    lines = std::make_unique<ScriptLines>(std::move(text));
    return 0;
  }
  FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  // The descriptor now belongs to the stream, and the destructor's fclose closes both.
  lines = std::make_unique<ScriptLines>();
  lines->file_ = file;
  return 0;
}

bool ScriptLines::Next(std::string_view& line) {
  if (file_ == nullptr) {
    if (at_ >= text_.size()) return false;
    std::string_view rest = std::string_view(text_).substr(at_);
    const size_t before = rest.size();
    line = TakeLine(rest);
    at_ += before - rest.size();
    return true;
  }
  // getline gives -1 at the end of the file and on a failure alike; ferror tells them apart. With
  // errno cleared first, a failure that sets none becomes EIO, since a ReadError of 0 would pass
  // for a plain end.
  errno = 0;
  const ssize_t got = ::getline(&buffer_, &capacity_, file_);
  if (got < 0) {
    if (std::ferror(file_)) readError_ = errno != 0 ? errno : EIO;
    return false;
  }
  // The view lies in buffer_, which the next getline may overwrite or move, so a line must be used
  // up before the next call.
  line = std::string_view(buffer_, static_cast<size_t>(got));
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

bool ScriptLines::Rewind() {
  at_ = 0;
  readError_ = 0;
  if (file_ == nullptr) return true;
  std::clearerr(file_);
  if (std::fseek(file_, 0, SEEK_SET) != 0) {
    readError_ = errno;
    return false;
  }
  return true;
}

ScriptReader::ScriptReader() : ScriptReader(std::make_unique<ScriptLines>()) {}

ScriptReader::ScriptReader(std::unique_ptr<ScriptLines> lines) : lines_(std::move(lines)) { Restart(); }

ScriptReader::~ScriptReader() = default;
ScriptReader::ScriptReader(ScriptReader&&) noexcept = default;
ScriptReader& ScriptReader::operator=(ScriptReader&&) noexcept = default;

void ScriptReader::Restart() {
  pending_ = {};
  next_.reset();
  lineEvents_.clear();
  cursor_ = 0;
  order_ = 0;
  lineNumber_ = 0;
  plainShotNames_ = false;
  shiftHeld_ = false;
  ended_ = false;
  errorLine_ = 0;
  error_.clear();
  if (!lines_->Rewind()) {
    errorLine_ = 1;
    error_ = std::string("cannot read the script again: ") + std::strerror(lines_->ReadError());
  }
}

void ScriptReader::ReadLine() {
  std::string_view line;
  if (!lines_->Next(line)) {
    ended_ = true;
    if (lines_->ReadError() != 0) {
      errorLine_ = lineNumber_ + 1;
      error_ = std::string("cannot read: ") + std::strerror(lines_->ReadError());
    }
    return;
  }
  ++lineNumber_;
  // Only the first line can turn this on, and it then holds for every later line until Restart.
  if (lineNumber_ == 1 && board::OpensReplayHeader(line)) plainShotNames_ = true;
  lineEvents_.clear();
  if (!ParseScriptLine(line, plainShotNames_, cursor_, lineEvents_, error_)) {
    errorLine_ = lineNumber_;
    ended_ = true;
    lineEvents_.clear();
    return;
  }
  // The heap does not keep equal times in order by itself; the running number makes them come out
  // as the script gave them.
  for (InputEvent& event : lineEvents_) pending_.push({std::move(event), order_++});
  lineEvents_.clear();
}

// Reads on until the earliest held event is no later than the cursor. With the cursor at 0, an
// event at 50 ms waits, because the next line may still place one at 10 ms. The pointer stays
// valid until Pop, and repeated calls give the same event.
const InputEvent* ScriptReader::Peek() {
  if (next_) return &*next_;
  // Every later line places its events at the cursor or after it: what is
  // held up to the cursor comes first whatever follows.
  while (!Failed() && !ended_ && (pending_.empty() || pending_.top().event.atNs > cursor_)) ReadLine();
  if (Failed() || pending_.empty()) return nullptr;
  // Taken out by moving: the heap orders by time and number alone, which
  // the move leaves as they were for the pop.
  next_ = std::move(const_cast<Pending&>(pending_.top()).event);
  pending_.pop();
  // Done once for each event, in the order they are handed out, because shiftHeld_ carries over
  // from one to the next.
  ResolveCharacterCode(*next_, shiftHeld_);
  return &*next_;
}

void ScriptReader::Pop() {
  // Even an event nobody looked at must pass through Peek, or its effect on the shift state would
  // be lost.
  if (!next_) Peek();
  next_.reset();
}

bool ScriptReader::CheckWhole() {
  while (Peek() != nullptr) Pop();
  // No restart here: it would wipe the error line and text the caller needs.
  if (Failed()) return false;
  Restart();
  return !Failed();
}

bool ParseScript(std::string_view text, std::vector<InputEvent>& events, int& errorLine, std::string& error) {
  events.clear();
  errorLine = 0;
  ScriptReader reader(std::make_unique<ScriptLines>(std::string(text)));
  while (const InputEvent* event = reader.Peek()) {
    events.push_back(*event);
    reader.Pop();
  }
  if (reader.Failed()) {
    errorLine = reader.ErrorLine();
    error = reader.Error();
    events.clear();
    return false;
  }
  return true;
}

}  // namespace machine
