// The window program's start checks and its message boxes.
#include "platform/sdl/start_checks.h"

#include <SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sdl/sdl_backend.h"

namespace sdl {

bool GameFolderTakesFiles(std::string& error) {
  // A file made and taken away again: what the hiscore, log and savegame
  // saves do first.
  char probe[] = ".vuro-write-check.XXXXXX";
  const int fd = mkstemp(probe);
  if (fd >= 0) {
    close(fd);
    unlink(probe);
    return true;
  }
  const std::string why = std::strerror(errno);
  char* folder = getcwd(nullptr, 0);
  error = "the game folder " + std::string(folder != nullptr ? folder : ".") + " takes no new files (" + why +
          "). The game keeps its hiscores, log and savegame there: make the folder "
          "writable for you, or start the game in another one.";
  free(folder);
  return false;
}

bool NoTerminal() {
  const char* noTerminal = std::getenv("VURO_NO_TERMINAL");
  return noTerminal != nullptr && std::strcmp(noTerminal, "1") == 0;
}

// The game's own fatal errors (status 1) wait on its screen for a key; a
// run-time error ends at once and the window is gone before it can be read.
[[noreturn]] void EndWithABox(uint8_t exitCode) {
  if (exitCode > 1) {
    std::string message = "The game ended with run-time error " + std::to_string(exitCode);
    switch (exitCode) {
      case 2: message += ": a file it needs is missing"; break;
      case 3: message += ": a folder is missing"; break;
      case 5: message += ": a file could not be made or opened for writing"; break;
      case 100: message += ": a file is shorter than it should be"; break;
      case 101: message += ": the disk is full"; break;
      default: break;
    }
    char* folder = getcwd(nullptr, 0);
    message += std::string(" (in the game folder ") + (folder != nullptr ? folder : ".") + ").";
    free(folder);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "vuro taplimo! stopped", message.c_str(), nullptr);
  }
  std::exit(exitCode);
}

void ShowStartError(const std::string& message) {
  if (!NoTerminal()) return;
  // Without a display this fails, and standard error has said it already.
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "vuro taplimo! cannot start", message.c_str(), nullptr);
}

}  // namespace sdl
