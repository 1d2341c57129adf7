// The command-line switches.
#pragma once

#include <string>
#include <string_view>

// All false until ParseOptions runs; several may be set together.
struct OptionFlags {
  bool help, c64, c64f, log, nifty;
};

const OptionFlags& Options();
void ParseOptions();
std::string UpperCase(std::string_view text);
