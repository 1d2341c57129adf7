// Screen files of the `shot` command: the raw dump and the indexed PNG.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/machine/machine.h"
#include "platform/machine/png_writer.h"

namespace headless {

namespace {

constexpr int kTextRows = 25;
constexpr size_t kDacBytes = 768;

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  std::remove(path.c_str());
  return false;
}

bool WritePicture(const std::string& path) {
  return machine::WritePng(path, machine::RenderScreen(), machine::Dac());
}

}  // namespace

std::vector<uint8_t> ScreenDump() {
  const uint8_t mode = machine::Mode();
  std::vector<uint8_t> bytes{mode};
  if (mode == 0x13) {
    bytes.insert(bytes.end(), machine::Display(), machine::Display() + 64000);
  } else {
    const size_t size = static_cast<size_t>(kTextRows) * static_cast<size_t>(machine::TextColumns()) * 2;
    bytes.insert(bytes.end(), machine::Text(), machine::Text() + size);
  }
  bytes.insert(bytes.end(), machine::Dac(), machine::Dac() + kDacBytes);
  return bytes;
}

bool WriteShot(const std::string& file) {
  if (EndsWith(file, ".dump")) return WriteBytes(file, ScreenDump());
  if (EndsWith(file, ".png")) return WritePicture(file);
  const bool dumped = WriteBytes(file + ".dump", ScreenDump());
  const bool pictured = WritePicture(file + ".png");
  return dumped && pictured;
}

}  // namespace headless
