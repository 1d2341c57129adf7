// A fresh emulated PC for unit tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/machine/machine.h"

namespace vurotest {

// Resets the machine and runs it headless with `script` as its input
// (the script language of the headless mode; empty: no input).
void StartMachine(std::string_view script = {}, machine::Profile profile = {},
                  const std::string& clock = "1998-03-05 12:00:00");

}  // namespace vurotest
