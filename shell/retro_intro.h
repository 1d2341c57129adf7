// The display touches of the switches: the nifty line, the 40-column blue
// screen and the imitation boot screen.
#pragma once

#include <string_view>

void ShowDisplayOptions();
void TypeSlowly(std::string_view text);
