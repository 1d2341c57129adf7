/*
 * Renders the emulated screen, claims a numbered name by creating its file, then has the PNG
 * written to that path.
 */
#include "platform/sdl/screenshot.h"

#include <unistd.h>

#include "platform/machine/files/numbered_file.h"
#include "platform/machine/machine.h"
#include "platform/machine/video/png_writer.h"

namespace sdl {

std::string SaveScreenshot(std::string& error) {
  const machine::Picture picture = machine::RenderScreen();
  std::string name;
  const int claim = machine::CreateNumberedFile("png", name, error);
  if (claim < 0) return {};
  // The descriptor only claimed the name; the file stays on disk, so the number remains taken
  // while WritePng works by path.
  close(claim);
  const std::string path = machine::NumberedFilePath(name);
  if (!machine::WritePng(path, picture, machine::Dac())) {
    // Without this a failed write would leave the claimed file behind, using up its number.
    unlink(path.c_str());
    error = name + ": cannot write the picture";
    return {};
  }
  return name;
}

}  // namespace sdl
