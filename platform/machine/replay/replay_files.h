// The files a replay carries: put in place before the program starts, so
// that the replay gives the same session in any folder; and the scratch
// folder a watched replay runs in, so that the player's own files are
// never touched by it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct Settings;

// A replay's header gives the clock, the machine and the switches that the
// settings and the command line leave open, and the hiscore file it
// carries. On a damaged header line: false, `error` "line N: ...".
bool UseReplayHeader(std::string_view headerLines, Settings& settings, std::vector<std::string>& parameters,
                     std::optional<std::string>& hiscoreFile, std::string& error);

// The hiscore file of the current folder as the program finds it at its
// start, as much of it as the game reads; nothing when there is none.
std::optional<std::string> FoundHiscoreFile();

// Writes the replay's hiscore file into the current folder, replacing one
// that is there. False with `error` when it cannot.
bool PutHiscoreFile(std::string_view bytes, std::string& error);

// Makes a fresh folder below $TMPDIR (or /tmp), copies into it the
// `dataFiles` the current folder has, puts the replay's hiscore file
// there when it carries one, and makes it the current folder. When the
// program ends the previous current folder is the current one again and
// the scratch folder is removed. False with `error` (nothing left over)
// when it cannot be made.
bool EnterScratchFolder(const std::vector<std::string>& dataFiles, const std::optional<std::string>& hiscoreFile,
                        std::string& error);

// Where files for the player go while a scratch folder is the current one
// (screenshots, captures): the folder the program started in; "" before
// any scratch folder, the current one.
const std::string& PlayerFolder();

}  // namespace machine
