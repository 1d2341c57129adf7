// The files a replay carries: put in place before the program starts, so
// that the replay gives the same session in any folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace machine {

// The hiscore file of the current folder as the program finds it at its
// start, as much of it as the game reads; nothing when there is none.
std::optional<std::string> FoundHiscoreFile();

// Writes the replay's hiscore file into the current folder, replacing one
// that is there. False with `error` when it cannot.
bool PutHiscoreFile(std::string_view bytes, std::string& error);

}  // namespace machine
