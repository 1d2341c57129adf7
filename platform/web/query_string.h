// The page's query string: ?switches=-c64+-l&machine=cpu=386&clock=...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct PageSettings {
  std::vector<std::string> switches;   // the command line, split at spaces
  std::optional<std::string> machine;  // as VURO_MACHINE
  std::optional<std::string> clock;    // as VURO_CLOCK
};

// Form-encoded: '+' is a space, %XX a byte. Other names are left alone.
PageSettings ParseQuery(std::string_view query);

// One form-encoded value decoded.
std::string DecodeComponent(std::string_view text);

// The page's settings judged as the native program judges its environment:
// false with the message (naming the query parameter, not the variable it
// stands for) and the parameter's name.
bool CheckPageSettings(const PageSettings& page, std::string& message, std::string& parameter);

// `query` without any `name=...` pair, the other pairs as they were.
std::string WithoutParameter(std::string_view query, std::string_view name);

}  // namespace web
