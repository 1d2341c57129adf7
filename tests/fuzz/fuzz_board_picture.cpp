// What a verifying run leaves of its signatures: the list and the pictures.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string reason;
  const bool taken = board::CheckPicture(bytes, reason);
  if (taken == !reason.empty()) std::abort();  // a refusal always says why, a picture taken nothing
  if (taken && (bytes.size() < 8 + 25 + 12 || bytes.substr(bytes.size() - 8, 4) != "IEND")) std::abort();
  const auto lines = board::ParseShotList(bytes);
  if (lines.size() > board::kMaxShotLines) std::abort();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].number != static_cast<int>(i) + 1 || lines[i].entry.name.size() > 12 || lines[i].ns < 0) std::abort();
  return 0;
}
