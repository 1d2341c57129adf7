/*
 * Picks the handler for a request by method and path, and writes the JSON refusal when none fits.
 * Add cuts a pattern into segments once; Dispatch tries the routes in the order they were added,
 * so an earlier pattern wins over a later one that fits too. A path that fits only under other
 * methods gives a 405 listing them, and one that fits nowhere a 404.
 */
#include "board/routes.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace board {

namespace {

// Starts past the leading slash: "/api/entries/7" gives "api", "entries", "7". A trailing slash
// adds an empty last part, so "/api/" and "/api" differ. An empty path would make substr throw;
// Match turns it away first.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 1;
  for (;;) {
    const size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

bool Digits(const std::string& text) {
  // Eighteen digits stay below the largest int64_t, about 9.2e18, so a later conversion to one
  // cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string Json(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, UTF-8 bytes would be negative and be escaped as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string PercentDecoded(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    // Both digits must be there, so stoi cannot throw and a cut-off "%4" stays as written. One
    // pass only: "%2541" becomes "%41".
    if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
      out += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

std::string ErrorJson(const std::string& reason) { return "{\"error\":" + Json(reason) + "}\n"; }

void Router::Add(std::string method, std::string pattern, Handler handler) {
  Route route{std::move(method), pattern, Split(pattern), std::move(handler)};
  routes_.push_back(std::move(route));
}

bool Router::Match(const Route& route, const std::string& path, std::vector<std::string>& ids) {
  if (path.empty() || path[0] != '/') return false;
  const std::vector<std::string> parts = Split(path);
  ids.clear();
  for (size_t i = 0; i < route.parts.size(); ++i) {
    const std::string& want = route.parts[i];
    if (want == "*") return true;
    if (i >= parts.size()) return false;
    if (want == ":id") {
      if (!Digits(parts[i])) return false;
      ids.push_back(parts[i]);
    } else if (want == ":key") {
      // A player's key: one segment, bounded; its form is the handler's.
      if (parts[i].empty() || parts[i].size() > 100) return false;
      ids.push_back(parts[i]);
    } else if (want != parts[i]) {
      return false;
    }
  }
  return parts.size() == route.parts.size();
}

std::string Router::Dispatch(const http::Request& request, http::Response& response) const {
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  std::vector<std::string> ids;
  std::string allowed;
  for (const Route& route : routes_) {
    if (!Match(route, request.path, ids)) continue;
    if (route.method == method) {
      route.handler(request, response, ids);
      return route.pattern;
    }
    allowed += (allowed.empty() ? "" : ", ") + route.method;
  }
  response.contentType = "application/json";
  if (allowed.empty()) {
    response.status = 404;
    response.body = ErrorJson("not found");
  } else {
    response.status = 405;
    response.Set("Allow", allowed);
    response.body = ErrorJson("the method " + request.method.substr(0, 20) + " is not served here (" + allowed + ")");
  }
  return "other";
}

}  // namespace board
