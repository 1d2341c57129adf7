// The run-time library's console: teletype output onto the text page at the
// cursor, mirrored to standard output as UTF-8.
#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

#include "board/core/cp437.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine {

namespace {

constexpr uint8_t kForeground = 0x07;
uint8_t background = 0;
// The terminal mirror's own position: it cannot be cleared and homed the
// way the page is at a mode set.
bool mirrorMidLine = false;
bool pageHomed = false;

uint8_t Attribute() { return static_cast<uint8_t>(background << 4 | kForeground); }

void ScrollUp(uint8_t* page, int columns) {
  int rowBytes = columns * 2;
  std::memmove(page, page + rowBytes, static_cast<size_t>(rowBytes) * (kTextRows - 1));
  uint8_t* last = page + rowBytes * (kTextRows - 1);
  for (int i = 0; i < rowBytes; i += 2) {
    last[i] = ' ';
    last[i + 1] = Attribute();
  }
}

void LineFeed(internal::TextCursor& cursor, uint8_t* page, int columns) {
  if (++cursor.row == kTextRows) {
    cursor.row = kTextRows - 1;
    ScrollUp(page, columns);
  }
}

// One byte the way the BIOS teletype treats it: BEL, BS, LF and CR move the
// cursor, everything else is a character.
void PutOnPage(uint8_t c) {
  internal::TextCursor& cursor = internal::Cursor();
  uint8_t* page = internal::TextMemory();
  int columns = TextColumns();
  switch (c) {
    case 0x07: return;
    case 0x08:
      if (cursor.column > 0) --cursor.column;
      return;
    case 0x0A: LineFeed(cursor, page, columns); return;
    case 0x0D: cursor.column = 0; return;
    default: break;
  }
  uint8_t* cell = page + 2 * (cursor.row * columns + cursor.column);
  cell[0] = c;
  cell[1] = Attribute();
  if (++cursor.column == columns) {
    cursor.column = 0;
    LineFeed(cursor, page, columns);
  }
}

bool IsControl(uint8_t c) { return c == 0x07 || c == 0x08 || c == 0x0A || c == 0x0D; }

}  // namespace

namespace internal {

bool WriteStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

void ConsoleOutput(std::string_view text, bool lineEnd, bool reportingError) {
  const bool onPage = Mode() != kGraphicsMode;
  std::string mirror;
  mirror.reserve(text.size() + 2);
  auto put = [&](uint8_t c) {
    if (onPage) PutOnPage(c);
    if (IsControl(c)) {
      mirror += static_cast<char>(c);
    } else {
      board::cp437::AppendUtf8(board::cp437::ToUnicode(c), mirror);
    }
  };
  // The page starts afresh at its top left after a mode set; so does the
  // terminal, on a line of its own, instead of after a prompt left open.
  if (!text.empty() || lineEnd) {
    if (pageHomed && mirrorMidLine) mirror += "\r\n";
    pageHomed = false;
  }
  for (char c : text) put(static_cast<uint8_t>(c));
  if (lineEnd) {
    put(0x0D);
    put(0x0A);
  }
  mirrorMidLine = mirror.empty() ? mirrorMidLine : mirror.back() != '\n';
  if (!WriteStandardOutput(mirror) && !reportingError) {
    RuntimeError(DosErrorFromErrno(errno, FileStep::kWrite));
  }
}

void ResetConsole() {
  background = 0;
  mirrorMidLine = false;
  pageHomed = false;
}

void ConsoleCursorHomed() { pageHomed = true; }

}  // namespace internal

}  // namespace machine

void ConsoleWrite(std::string_view text, bool lineEnd) {
  machine::internal::EnterOperation();
  machine::internal::ConsoleOutput(text, lineEnd, false);
}

void TextBackground(uint8_t colour) {
  machine::internal::EnterOperation();
  // Like the run-time library: three bits, the blink bit stays off.
  machine::background = colour & 0x07;
}
