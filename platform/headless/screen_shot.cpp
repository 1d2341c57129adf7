// Screen files of the `shot` command: the raw dump and the indexed PNG.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/machine/machine.h"
#include "platform/machine/video/png_writer.h"

namespace headless {

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test comes first because the subtraction is unsigned: for "a" and ".dump", 1 - 5
  // would wrap and compare would throw.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may reach the disk only at the close, so its result counts too; after either
  // failure the partial file is removed.
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  std::remove(path.c_str());
  return false;
}

bool WritePicture(const std::string& path) { return machine::WritePng(path, machine::RenderScreen(), machine::Dac()); }

}  // namespace

std::vector<uint8_t> ScreenDump() {
  const machine::ScreenState screen = machine::CurrentScreen();
  std::vector<uint8_t> bytes(1 + screen.memory.size() + screen.dac.size());
  bytes[0] = screen.mode;
  std::copy(screen.memory.begin(), screen.memory.end(), bytes.begin() + 1);
  // Placed from the end, the DAC follows the memory whatever the mode: with 64000 pixels it starts
  // at byte 64001 of 64769.
  std::copy(screen.dac.begin(), screen.dac.end(), bytes.end() - static_cast<ptrdiff_t>(screen.dac.size()));
  return bytes;
}

bool WriteShot(const std::string& file) {
  if (EndsWith(file, ".dump")) return WriteBytes(file, ScreenDump());
  if (EndsWith(file, ".png")) return WritePicture(file);
  // Both files are tried before the results are joined, so a failed dump doesn't cost the picture.
  // Suffixes match by case: "A.PNG" gives A.PNG.dump and A.PNG.png.
  const bool dumped = WriteBytes(file + ".dump", ScreenDump());
  const bool pictured = WritePicture(file + ".png");
  return dumped && pictured;
}

}  // namespace headless
