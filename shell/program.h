// The program's entry, its main cycle and its two ways out.
#pragma once

#include <string_view>

constexpr std::string_view kTitle = "vuro taplimo! ";
constexpr std::string_view kVersion = "1.0 beta";

// Everything from the processor test to the farewell line.
void ProgramEntry();
[[noreturn]] void FatalError(std::string_view message);
void ShutDown();
// From now on a close request (window, SIGINT, SIGTERM) ends the program
// through ShutDown; called by the start-up once the hiscores are read.
void InstallCloseHandler();
