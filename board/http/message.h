// A request as the handlers see it and the answer they make: no HTTP
// library's types past the connection layer.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace board::http {

// A header's value, or an item of a list in one, without the blanks
// (spaces and tabs) HTTP allows around it.
constexpr std::string_view TrimWhitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct Request {
  std::string method;
  std::string target;  // as sent: the path and the query
  std::string path;    // the target before '?', not percent-decoded
  std::string query;   // after '?'
  std::string client;  // the client's address (X-Forwarded-For from a trusted proxy)
  std::string peer;    // the socket's other end
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;                                          // with its Content-Encoding undone
  // The first header of that name (lower case), or empty.
  std::string_view Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return value;
    return {};
  }
};

struct Response {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string route = "none";  // the route that answered, for the metrics; none: the connection layer
  bool compress = true;        // false: the handler chose the body's coding itself
  void Set(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
  std::string_view Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return value;
    return {};
  }
};

}  // namespace board::http
