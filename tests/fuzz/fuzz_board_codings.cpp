// A request's Accept-Encoding and If-None-Match, as the site under /play/
// reads them: the input is both headers at once.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "board/http/codings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const board::http::Weights weights = board::http::AcceptedCodings(input);
  for (int weight : {weights.identity, weights.gzip, weights.br})
    if (weight < 0 || weight > 1000) std::abort();
  // A match is "*" or the tag itself among the input's.
  if (board::http::TagMatches(input, "\"0cb6-br\"") && input.find("\"0cb6-br\"") == std::string_view::npos &&
      input.find('*') == std::string_view::npos)
    std::abort();
  return 0;
}
