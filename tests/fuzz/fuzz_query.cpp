// The page's query string, which stands for the command line and settings.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/web/query_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  const web::PageSettings page = web::ParseQuery(query);
  for (const std::string& parameter : page.switches)
    if (parameter.empty() || parameter.find(' ') != std::string::npos) __builtin_trap();  // split at every space
  // Judging the page's settings never fails without naming the parameter,
  // and a replay address that passes holds no blank or control byte.
  std::string message, parameter;
  if (!web::CheckPageSettings(page, message, parameter) &&
      (parameter.empty() || message.rfind(parameter + "=", 0) != 0))
    __builtin_trap();
  if (parameter.empty() && page.replay)
    for (const char c : *page.replay)
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) __builtin_trap();
  // A moment that passes is never before the start.
  if (parameter.empty() && web::StartMomentNs(page) < 0) __builtin_trap();
  // Decoding never makes a value longer.
  if (web::DecodeComponent(query).size() > query.size()) __builtin_trap();
  return 0;
}
