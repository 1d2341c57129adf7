/*
 * Turns the query part of a request target into checked paging values. QueryOf cuts out the raw
 * query, ParseQuery splits it into decoded pairs, and ParsePaging matches those against the names
 * it knows, reading numbers through ParseCount. The first bad part ends the parse with false, and
 * `error` says why.
 */
#include "board/query.h"

#include "board/core/hex_digit.h"
#include "board/core/whole_number.h"

namespace board {

namespace {

bool Decode(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      // Both digits must be there: "%4" at the end of the text fails here, before anything is read
      // past it.
      if (i + 2 >= text.size()) return false;
      const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return false;
      // "%2F" gives 2 * 16 + 15 = 47, a '/'.
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return true;
}

}  // namespace

// The result is a view into `target`, so it is valid only as long as that text is.
std::string_view QueryOf(std::string_view target) {
  const size_t mark = target.find('?');
  if (mark == std::string_view::npos) return {};
  std::string_view query = target.substr(mark + 1);
  if (const size_t hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  return query;
}

bool ParseQuery(std::string_view query, std::vector<std::pair<std::string, std::string>>& out, std::string& error) {
  out.clear();
  if (query.size() > kMaxQuery) {
    error = "query string too long";
    return false;
  }
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (part.empty()) continue;
    // Empty parts were skipped above, so "a=1&&b=2" counts as two. On failure `out` keeps the
    // pairs read so far.
    if (out.size() == kMaxParameters) {
      error = "too many query parameters";
      return false;
    }
    const size_t eq = part.find('=');
    std::string name, value;
    // Decoding comes after the split, so an escaped '&' or '=' stays part of its name or value.
    // With no '=', the whole part is the name and the value is empty.
    if (!Decode(part.substr(0, eq), name) ||
        !Decode(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1), value)) {
      error = "bad percent escape in the query string";
      return false;
    }
    out.emplace_back(std::move(name), std::move(value));
  }
  return true;
}

// `value` is written only on success.
bool ParseCount(std::string_view text, int64_t max, int64_t& value) {
  int64_t v = 0;
  if (!ReadWholeNumber(text, false, 18, v) || v > max) return false;
  value = v;
  return true;
}

bool ParsePaging(std::string_view query, Paging& paging, std::string& error) {
  std::vector<std::pair<std::string, std::string>> parameters;
  if (!ParseQuery(query, parameters, error)) return false;
  bool seenLimit = false, seenOffset = false, seenPer = false;
  for (const auto& [name, value] : parameters) {
    // A second "limit" fails this test and falls through to the last branch, which refuses it; the
    // other names work alike.
    if (name == "limit" && !seenLimit) {
      seenLimit = true;
      // ParseCount accepts 0, so a limit of 0 needs its own test.
      if (!ParseCount(value, kMaxLimit, paging.limit) || paging.limit == 0) {
        error = "limit must be a whole number from 1 to " + std::to_string(kMaxLimit);
        return false;
      }
    } else if (name == "offset" && !seenOffset) {
      seenOffset = true;
      if (!ParseCount(value, kMaxOffset, paging.offset)) {
        error = "offset must be a whole number from 0 to " + std::to_string(kMaxOffset) +
                " (to go further, page on from the last entry seen)";
        return false;
      }
    } else if (name == "per" && !seenPer) {
      seenPer = true;
      if (value != "player" && value != "game") {
        error = "per must be player (one row per player) or game (every game)";
        return false;
      }
      paging.perGame = value == "game";
    } else {
      error = "unknown or repeated query parameter (limit, offset and per are known)";
      return false;
    }
  }
  return true;
}

}  // namespace board
