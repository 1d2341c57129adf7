// The input-script reader and the replay header's, its hiscore file too.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/machine/replay/replay_header.h"
#include "platform/machine/replay/script_reader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<headless::Event> events;
  int errorLine = 0;
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Neither result is checked, so an input fails only by crashing or by a sanitizer's report. The
  // header reader gets the same text even when the script reader refused it, and reuses errorLine
  // and error.
  headless::ParseScript(text, events, errorLine, error);
  machine::ReplayHeader header;
  machine::ReadReplayHeader(text, header, errorLine, error);
  return 0;
}
