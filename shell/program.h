// The program's entry, its main cycle and its two ways out.
#pragma once

#include <string_view>

// Everything from the processor test to the farewell line.
void ProgramEntry();
[[noreturn]] void FatalError(std::string_view message);
void ShutDown();
