/*
 * Turns the command line into flags that other code reads through Options(). Parsing starts from
 * cleared flags and compares each parameter in upper case, so "-c64f" and "-C64F" are the same; an
 * unknown one is ignored. The flags are acted on after the last parameter, so the order typed does
 * not matter: logging is enabled first, then help prints its lines and ends the program.
 */
#include "shell/options.h"

#include "platform/platform.h"
#include "services/event_log.h"

namespace {

OptionFlags flags{};

constexpr std::string_view kUsage[] = {
    "usage : vuro [-c64][-c64f][-l][-?][nifty]",
    "",
    "where...",
    "  -c64    :  c64 \"emulator\"",
    "  -c64f   :  c64 displaying",
    "  -l      :  use log file",
    "  -nifty  :  try this :)",
    "  -?      :  this help",
};

}  // namespace

const OptionFlags& Options() { return flags; }

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

void ParseOptions() {
  flags = OptionFlags{};
  // Counted from 0 below the count, so that no count, the largest
  // included, makes the index wrap.
  const uint32_t count = ParamCount();
  // The index stays below the count, while ParamStr takes i + 1.
  for (uint32_t i = 0; i < count; ++i) {
    const std::string parameter = UpperCase(ParamStr(i + 1));
    if (parameter == "-C64") {
      flags.c64 = true;
    } else if (parameter == "-C64F") {
      flags.c64f = true;
    } else if (parameter == "-L") {
      flags.log = true;
    } else if (parameter == "-NIFTY") {
      flags.nifty = true;
    } else if (parameter == "-?" || parameter == "-H" || parameter == "?") {
      flags.help = true;
    }
  }
  if (flags.log) EnableLog();
  if (flags.help) {
    for (std::string_view line : kUsage) ConsoleWrite(line, true);
    Halt(0);
  }
}
