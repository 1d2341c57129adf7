// The input-script reader.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/headless.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<headless::Event> events;
  int errorLine = 0;
  std::string error;
  headless::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size), events,
                        errorLine, error);
  return 0;
}
