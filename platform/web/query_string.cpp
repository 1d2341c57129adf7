#include "platform/web/query_string.h"

namespace web {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeComponent(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;  // a stray '%' stands for itself
    }
  }
  return out;
}

PageSettings ParseQuery(std::string_view query) {
  PageSettings page;
  while (!query.empty()) {
    const size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    const size_t equals = pair.find('=');
    const std::string name = DecodeComponent(pair.substr(0, equals));
    const std::string value = equals == std::string_view::npos ? std::string() : DecodeComponent(pair.substr(equals + 1));
    if (name == "switches") {
      page.switches.clear();
      size_t at = 0;
      while (at < value.size()) {
        const size_t space = value.find(' ', at);
        const std::string word = value.substr(at, space == std::string::npos ? std::string::npos : space - at);
        if (!word.empty()) page.switches.push_back(word);
        if (space == std::string::npos) break;
        at = space + 1;
      }
    } else if (name == "machine") {
      page.machine = value;
    } else if (name == "clock") {
      page.clock = value;
    }
  }
  return page;
}

}  // namespace web
