/*
 * Reads two request headers by hand, without throwing. AcceptedCodings splits Accept-Encoding at
 * commas and semicolons, keeps the last weight seen for each coding and fills the gaps from "*";
 * TagMatches walks the quoted tags of If-None-Match. Both work on views into the caller's text and
 * keep no state.
 */
#include "board/http/codings.h"

#include <cctype>
#include <optional>
#include <string>

namespace board::http {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return text;
}

// The cast matters: isalnum on a negative char is undefined.
bool TokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// "0", "0.5", "1.000": thousandths, or nothing for anything else.
std::optional<int> QValue(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
  int value = (text[0] - '0') * 1000;
  if (text.size() == 1) return value;
  // Five characters are a digit, the point and three decimals. "0.25" gives 2 * 100 + 5 * 10 =
  // 250, and "1.001" comes to 1001 and is refused below.
  if (text[1] != '.' || text.size() > 5) return std::nullopt;
  int scale = 100;
  for (char c : text.substr(2)) {
    if (c < '0' || c > '9') return std::nullopt;
    value += (c - '0') * scale;
    scale /= 10;
  }
  if (value > 1000) return std::nullopt;
  return value;
}

}  // namespace

Weights AcceptedCodings(std::string_view header) {
  std::optional<int> identity, gzip, br, any;
  while (!header.empty()) {
    const size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const size_t semicolon = item.find(';');
    const std::string_view rawName = Trimmed(item.substr(0, semicolon));
    // An empty item, as in "gzip,,br", is passed over; so is a name with a character no token may
    // have.
    if (rawName.empty()) continue;
    std::string name;
    bool token = true;
    for (char c : rawName) {
      token = token && TokenChar(c);
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!token) continue;
    int weight = 1000;
    for (std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1);
         ;) {
      const size_t next = rest.find(';');
      const std::string_view parameter = Trimmed(rest.substr(0, next));
      const size_t equals = parameter.find('=');
      const std::string_view key = Trimmed(parameter.substr(0, equals));
      if (key == "q" || key == "Q") {
        // A weight that cannot be read refuses the coding.
        weight = equals == std::string_view::npos ? 0 : QValue(Trimmed(parameter.substr(equals + 1))).value_or(0);
      }
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next + 1);
    }
    if (name == "identity") identity = weight;
    else if (name == "gzip" || name == "x-gzip")
      gzip = weight;
    else if (name == "br")
      br = weight;
    else if (name == "*")
      any = weight;
  }
  Weights weights;
  // A coding's own weight goes before that of "*". For "gzip;q=0, *" gzip is 0 and br 1000.
  weights.gzip = gzip.value_or(any.value_or(0));
  weights.br = br.value_or(any.value_or(0));
  // Identity goes unless refused by name, or by "*;q=0" without its name.
  weights.identity = identity.value_or(any == 0 ? 0 : 1);
  return weights;
}

bool TagMatches(std::string_view header, std::string_view etag) {
  header = Trimmed(header);
  if (header.empty()) return false;
  if (header == "*") return true;
  // An `etag` without its quotes matches nothing but "*".
  if (etag.size() < 2 || etag.front() != '"' || etag.back() != '"') return false;
  while (!header.empty()) {
    while (!header.empty() && (Blank(header.front()) || header.front() == ',')) header.remove_prefix(1);
    if (header.empty()) break;
    if (header.substr(0, 2) == "W/") header.remove_prefix(2);
    if (header.empty() || header.front() != '"') return false;  // not a list of tags: no match
    const size_t close = header.find('"', 1);
    if (close == std::string_view::npos) return false;
    if (header.substr(0, close + 1) == etag) return true;
    // Going on from the closing quote, not from a comma, lets a tag contain commas.
    header.remove_prefix(close + 1);
  }
  return false;
}

}  // namespace board::http
