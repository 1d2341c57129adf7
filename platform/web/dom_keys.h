// Browser keys by physical position (KeyboardEvent.code, independent of the
// layout) as the PC keys the window's table gives for the same positions.
#pragma once

#include <optional>
#include <string_view>

#include "platform/machine/input/pc_keys.h"

namespace web {

// Nothing for keys a PC keyboard lacks, and for F5, F11 and F12, which stay
// the browser's (reload, fullscreen, its tools).
std::optional<machine::PcKey> PcKeyForCode(std::string_view code);

}  // namespace web
