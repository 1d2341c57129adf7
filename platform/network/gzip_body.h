// A request body compressed for Content-Encoding: gzip.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace board {

// None only when zlib cannot start (no memory).
std::optional<std::string> Gzip(std::string_view bytes);

}  // namespace board
