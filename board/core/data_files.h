// The data files the game reads, by name, as its folder holds them: what a
// watched replay copies and what a verification's sandbox lets the game read.
#pragma once

#include <string>
#include <vector>

namespace board {

// In the build's order (CMakeLists.txt's VURO_DATA_FILES, the one list).
const std::vector<std::string>& DataFiles();

}  // namespace board
