// The settings file and every setting's value: the file's lines, and each
// value (and the whole input) through the readers of the machine, clock,
// fault plan, moments and window settings.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/core/shown_text.h"
#include "platform/machine/machine.h"
#include "platform/machine/settings/settings_file.h"
#include "platform/sdl/window_settings.h"

namespace {

void CheckShown(const std::string& error) {
  for (const char c : error)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();  // echoed raw to the terminal
}

void ReadValue(const std::string& value) {
  std::string error;
  machine::Profile profile;
  if (!machine::ParseMachine(value, profile, error)) CheckShown(error);
  int64_t seconds = 0;
  int milliseconds = 0;
  if (machine::ParseClock(value, seconds, milliseconds)) {
    // A clock that reads is written back the same.
    const std::string written = machine::ClockText(seconds, milliseconds);
    if (value.size() == 23 && written != value) __builtin_trap();
  }
  // A moment (VURO_CAPTURE_FROM, _TO, VURO_WATCH_FROM) that reads is a
  // moment of a run: never before its start.
  int64_t ns = -1;
  if (machine::ParseMoment(value, ns) && ns < 0) __builtin_trap();
  machine::FaultPlan plan;
  error.clear();
  if (!machine::ParseFaults(value, plan, error)) CheckShown(error);
  sdl::WindowSettings window;
  error.clear();
  const auto every = [&](const char*) { return value.c_str(); };
  if (!sdl::ParseWindowSettings(every, window, error)) CheckShown(error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<machine::SettingsFileEntry> entries;
  std::string error;
  if (machine::ParseSettingsFile(text, entries, error)) {
    for (const machine::SettingsFileEntry& entry : entries) ReadValue(entry.value);
  } else {
    CheckShown(error);
  }
  if (text.find('\0') == std::string::npos) ReadValue(text);  // a value of the environment has no NUL
  return 0;
}
