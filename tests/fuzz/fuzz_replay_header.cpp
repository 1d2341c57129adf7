// The replay header: whatever it reads, written out again and read back,
// gives the same clock, machine and switches.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/core/shown_text.h"
#include "platform/machine/machine.h"
#include "platform/machine/replay/replay_header.h"
#include "platform/machine/replay/script_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  machine::ReplayHeader header;
  int line = 0;
  std::string error;
  if (!machine::ReadReplayHeader(text, header, line, error)) {
    for (const char c : board::ShownText(error))
      if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();  // a control byte would reach the terminal
    return 0;
  }
  if (!header.present) return 0;
  int64_t seconds = 0;
  if (!machine::ParseClock("1998-03-05 12:00:00", seconds)) __builtin_trap();
  const int64_t clock = header.clockSeconds.value_or(seconds);
  const int milliseconds = header.clockSeconds ? header.clockMilliseconds : 0;
  const machine::Profile profile = header.profile.value_or(machine::Profile{});
  const std::vector<std::string> switches = header.switches.value_or(std::vector<std::string>{});

  const std::string written = machine::ReplayHeaderText(clock, milliseconds, profile, switches);
  machine::ReplayHeader again;
  if (!machine::ReadReplayHeader(written, again, line, error)) __builtin_trap();
  if (!again.present || again.clockSeconds != clock || again.clockMilliseconds != milliseconds) __builtin_trap();
  if (!again.profile || machine::MachineText(*again.profile) != machine::MachineText(profile)) __builtin_trap();
  if (again.switches != switches) __builtin_trap();
  // And what the header writes is a script that reads.
  std::vector<machine::InputEvent> events;
  if (!machine::ParseScript(written, events, line, error) || !events.empty()) __builtin_trap();
  return 0;
}
