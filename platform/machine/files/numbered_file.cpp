/*
 * Tries the numbers upwards and lets O_EXCL test and take each name in one step. Only EEXIST moves
 * on to the next number; another error ends the search at once.
 */
#include "platform/machine/files/numbered_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/machine/replay/replay_files.h"

namespace machine {

std::string NumberedFilePath(const std::string& name) {
  // A watched replay runs in a scratch folder: the player's files go home.
  return PlayerFolder().empty() ? name : PlayerFolder() + "/" + name;
}

int CreateNumberedFile(const char* extension, std::string& name, std::string& error) {
  for (int number = 1; number <= 9999; ++number) {
    char candidate[32];
    std::snprintf(candidate, sizeof candidate, "vuro%04d.%s", number, extension);
    const int fd = open(NumberedFilePath(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // This is the bare name, such as "vuro0007.EXT"; reaching the file again takes
      // NumberedFilePath.
      name = candidate;
      return fd;
    }
    if (errno != EEXIST) {
      error = std::string(candidate) + ": " + std::strerror(errno);
      return -1;
    }
  }
  error = std::string("vuro0001.") + extension + " to vuro9999." + extension + " all exist";
  return -1;
}

}  // namespace machine
