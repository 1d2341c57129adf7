// The query strings of the board's requests.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  const std::string_view query = board::QueryOf(target);
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string error;
  // On success the pairs obey the parser's own limits, and no pair outgrows its source: a=bc is 4
  // bytes and gives 1 + 2.
  if (board::ParseQuery(query, parameters, error)) {
    if (parameters.size() > board::kMaxParameters || query.size() > board::kMaxQuery) std::abort();
    for (const auto& [name, value] : parameters)
      if (name.size() + value.size() > query.size()) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  board::Paging paging;
  // Reads the raw query again, even one ParseQuery refused. Only success is checked, since error
  // may still hold the earlier text.
  if (board::ParsePaging(query, paging, error) &&
      (paging.limit < 1 || paging.limit > board::kMaxLimit || paging.offset < 0 || paging.offset > board::kMaxOffset))
    std::abort();
  return 0;
}
