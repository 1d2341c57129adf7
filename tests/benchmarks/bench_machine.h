// The machine every benchmark runs on: headless, in mode 13h, with the
// pages, the backdrop and the eight animations loaded from the built data
// files, as the start-up leaves it.
#pragma once

#include <string>
#include <string_view>

namespace vurobench {

void PrepareMachine();
// A file of the build's data folder.
std::string DataFile(std::string_view name);
// Headless mode ends a program that polls or writes the display for a
// minute of emulated time without ever waiting for the retrace; a
// benchmark calls this between timed parts now and then.
void WaitOutsideTiming();

}  // namespace vurobench
