// The query strings the server reads, bounded and strict.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace board {

constexpr size_t kMaxQuery = 1024;
constexpr size_t kMaxParameters = 16;

// name=value pairs split at '&', percent-decoded ('+' a space). False with
// `error` on a malformed or over-long query.
bool ParseQuery(std::string_view query, std::vector<std::pair<std::string, std::string>>& out, std::string& error);

// A whole number 0..max written in decimal digits alone.
bool ParseCount(std::string_view text, int64_t max, int64_t& value);

struct Paging {
  int64_t limit = 20;
  int64_t offset = 0;
  bool perGame = false;  // per=game: every game; per=player (the default): one row per player
};
constexpr int64_t kMaxLimit = 100;
// Ten times a table of a million: far enough for anyone paging by hand,
// and a bound on what one request may ask the database to skip.
constexpr int64_t kMaxOffset = 10000000;

// limit, offset and per of GET /api/entries; other names are refused.
bool ParsePaging(std::string_view query, Paging& paging, std::string& error);

// The query part of a request target ("/path?query"), or empty.
std::string_view QueryOf(std::string_view target);

}  // namespace board
