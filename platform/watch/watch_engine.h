// The watched replay's side: a headless run of the replay that stops at
// the moments a watcher asks for and leaves paused copies of itself
// (fork) at checkpoints, from which a seek back runs on.
#pragma once

#include <string>
#include <vector>

namespace watch {

// The environment variable that names the shared block's descriptor.
inline constexpr const char* kEngineVariable = "VURO_WATCH_ENGINE";

// Called once the headless run is set up, before the game starts: takes
// the block on descriptor `fd` and waits for the first command. The data
// files (read only, never written) are linked into a new runner's folder;
// every other file of the folder is carried by the checkpoints.
bool BecomeEngine(int fd, std::vector<std::string> dataFiles, std::string& error);

}  // namespace watch
