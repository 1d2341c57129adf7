/*
 * Splits the space-separated names the build gives in VURO_DATA_FILES into a list, once, at the
 * first call; later calls return the same vector.
 */
#include "board/core/data_files.h"

#include <string_view>

namespace board {

const std::vector<std::string>& DataFiles() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    std::string_view rest = VURO_DATA_FILES;
    while (!rest.empty()) {
      const size_t end = rest.find(' ');
      // A doubled space gives end 0: no empty name is added.
      if (end != 0) list.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return list;
  }();
  return names;
}

}  // namespace board
