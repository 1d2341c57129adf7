// The page's query string: ?switches=-c64+-l&machine=cpu=386&clock=...,
// board=URL (the board), replay=ID or URL (a replay to watch) and
// t=SECONDS (the moment it starts at).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct PageSettings {
  std::vector<std::string> switches;      // the command line, split at spaces
  std::optional<std::string> machine;     // as VURO_MACHINE
  std::optional<std::string> clock;       // as VURO_CLOCK
  std::optional<std::string> board;       // as VURO_BOARD; empty: no sending
  std::optional<std::string> boardNames;  // as VURO_BOARD_NAMES (board_names=)
  std::optional<std::string> replay;      // an entry's number, or a replay's URL
  std::optional<std::string> moment;      // t=: seconds into the watched replay
};

// What replay= names: an entry of the board, or a file anywhere.
bool IsEntryNumber(std::string_view replay);

// Form-encoded: '+' is a space, %XX a byte. Other names are left alone.
PageSettings ParseQuery(std::string_view query);

// One form-encoded value decoded.
std::string DecodeComponent(std::string_view text);

// The page's settings judged as the native program judges its environment:
// false with the message (naming the query parameter, not the variable it
// stands for) and the parameter's name.
bool CheckPageSettings(const PageSettings& page, std::string& message, std::string& parameter);

// Where t= starts the watched replay, in emulated nanoseconds; 0 without
// t=. The settings have passed CheckPageSettings.
int64_t StartMomentNs(const PageSettings& page);

// `query` without any `name=...` pair, the other pairs as they were.
std::string WithoutParameter(std::string_view query, std::string_view name);

}  // namespace web
