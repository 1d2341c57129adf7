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

}  // namespace web
