#include "services/event_log.h"

#include <string>

#include "platform/platform.h"

namespace {

bool enabled = false;
FileHandle logFile = -1;

constexpr std::string_view kDayNames[7] = {"monday", "tuesday",  "wednesday", "thursday",
                                           "friday", "saturday", "sunday"};

// One write per line, so that every line is in the file however the run ends.
void WriteLine(const std::string& line) {
  const std::string bytes = line + "\r\n";
  IoCheck(FileWrite(logFile, bytes.data(), static_cast<uint32_t>(bytes.size())));
}

}  // namespace

bool LogEnabled() { return enabled; }

void EnableLog() { enabled = true; }

void LogOpen(std::string_view fileName) {
  if (!enabled) return;
  // Kept as it is, each line added at its end as written: another game
  // logging into the same file at the same time loses nothing, and the
  // end of a file past 4 GiB is still its end.
  IoCheck(FileAppend(fileName, logFile));
  const DosDate date = GetDate();
  const std::string_view day = kDayNames[(date.dayOfWeek + 6) % 7];
  WriteLine("------>> log started on " + std::string(day) + ", " + std::to_string(date.day) + "." +
            std::to_string(date.month) + "." + std::to_string(date.year));
}

void LogLine(std::string_view text) {
  if (!enabled) return;
  WriteLine("  " + std::string(text));
}

void LogClose() {
  if (!enabled) return;
  IoCheck(FileClose(logFile));
  logFile = -1;
}
