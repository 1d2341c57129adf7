#include "platform/machine/replay/replay_header.h"

#include <utility>

#include "platform/machine/replay/script_reader.h"

namespace machine {

bool ReadReplayHeader(std::string_view text, ReplayHeader& header, int& errorLine, std::string& error) {
  header = ReplayHeader{};
  ReplayHeader read;
  board::HeaderChecks checks;
  // Each value is taken as its line is read, so that the first damaged
  // line is the one named.
  checks.clock = [&](std::string_view value, std::string&) {
    int64_t seconds = 0;
    if (!ParseClock(std::string(value), seconds, read.clockMilliseconds)) return false;
    read.clockSeconds = seconds;
    return true;
  };
  checks.machine = [&](std::string_view value, std::string& message) {
    Profile profile;
    if (!ParseMachine(std::string(value), profile, message)) {
      // The message names the variable; here the line is what was wrong.
      constexpr std::string_view kVariable = "VURO_MACHINE: ";
      if (std::string_view(message).substr(0, kVariable.size()) == kVariable) message.erase(0, kVariable.size());
      return false;
    }
    read.profile = profile;
    return true;
  };
  board::ReplayHeader lines;
  if (!board::ReadReplayHeader(text, lines, errorLine, error, checks)) return false;
  read.present = lines.present;
  read.switches = std::move(lines.switches);
  read.hiscoreFile = std::move(lines.hiscoreFile);
  header = std::move(read);
  return true;
}

std::string ReplayHeaderLines(ScriptLines& lines) {
  std::string text;
  std::string_view line;
  // The lines ReadReplayHeader looks at: the first, and the comments that
  // follow it when it opens a header.
  if (lines.Next(line)) {
    text.append(line).append("\n");
    if (board::OpensReplayHeader(line)) {
      while (lines.Next(line) && board::ContinuesReplayHeader(line)) text.append(line).append("\n");
    }
  }
  lines.Rewind();
  return text;
}

std::string ReplayHeaderText(int64_t clockSeconds, int clockMilliseconds, const Profile& profile,
                             const std::vector<std::string>& switches, const std::optional<std::string>& hiscoreFile) {
  return board::ReplayHeaderText(ClockText(clockSeconds, clockMilliseconds), MachineText(profile), switches,
                                 hiscoreFile);
}

}  // namespace machine
