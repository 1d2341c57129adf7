// Questions to the processor, DOS and the BIOS.
#pragma once

#include <cstdint>

// The FLAGS test, made once at program start.
void DetermineBaseProcessorClass();
uint8_t ProcessorClass();
bool WindowsRunning();
bool Os2Running();
bool VgaPresent();
