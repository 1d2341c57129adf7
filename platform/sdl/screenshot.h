// Print Screen in the window: the emulated screen as vuroNNNN.png.
#pragma once

#include <string>

namespace sdl {

// Writes the current screen to the first free vuro0001.png .. vuro9999.png
// in the current folder; an existing file is never replaced. The name
// written, or empty when no file could be written (`error` says why).
std::string SaveScreenshot(std::string& error);

}  // namespace sdl
