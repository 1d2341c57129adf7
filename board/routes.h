// Which handler answers a request: the method and the path's pattern.
// "/api/entries/:id" takes a number of at most 18 digits for ":id"; a
// trailing "*" takes the rest of the path.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "board/http/message.h"

namespace board {

class Router {
 public:
  // The path's ":id" parts, in order.
  using Handler = std::function<void(const http::Request&, http::Response&, const std::vector<std::string>&)>;
  void Add(std::string method, std::string pattern, Handler handler);
  // Answers the request; the pattern that matched (for the metrics), or
  // "other" after a 404 or a 405. HEAD is answered as GET.
  std::string Dispatch(const http::Request& request, http::Response& response) const;

 private:
  struct Route {
    std::string method, pattern;
    std::vector<std::string> parts;
    Handler handler;
  };
  static bool Match(const Route& route, const std::string& path, std::vector<std::string>& ids);
  std::vector<Route> routes_;
};

// {"error":REASON}, the API's refusal.
std::string ErrorJson(const std::string& reason);
std::string Json(std::string_view text);
// %XX undone; anything else as it is.
std::string PercentDecoded(const std::string& path);

}  // namespace board
