#include "platform/sdl/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/machine/machine.h"
#include "platform/machine/png_writer.h"

namespace sdl {

std::string SaveScreenshot(std::string& error) {
  const machine::Picture picture = machine::RenderScreen();
  for (int number = 1; number <= 9999; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "vuro%04d.png", number);
    // Claiming the name with O_EXCL keeps a file made meanwhile, by us or
    // anybody else, from being replaced.
    const int claim = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (claim < 0) {
      if (errno == EEXIST) continue;
      error = std::string(name) + ": " + std::strerror(errno);
      return {};
    }
    close(claim);
    if (!machine::WritePng(name, picture, machine::Dac())) {
      unlink(name);
      error = std::string(name) + ": cannot write the picture";
      return {};
    }
    return name;
  }
  error = "vuro0001.png to vuro9999.png all exist";
  return {};
}

}  // namespace sdl
