/*
 * Reads and writes the hiscore file of the current folder as raw bytes, with nothing interpreted
 * on the way.
 */
#include "platform/machine/replay_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/machine/input_script.h"

namespace machine {

namespace {

bool WriteWhole(const std::string& path, std::string_view bytes, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int writeError = errno;
  // fclose comes first in the test so that the file is closed even after a short write. It also
  // flushes buffered bytes, so its failure counts as a failed write.
  if (std::fclose(file) != 0 || !written) {
    error = path + ": " + std::strerror(written ? errno : writeError);
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> FoundHiscoreFile() {
  FILE* file = std::fopen(std::string(kReplayHiscoreName).c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  // The buffer starts at the limit and shrinks to what was read: a longer file is cut, and an
  // empty one gives an empty string, not nullopt.
  std::string bytes(kReplayHiscoreLimit, '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  // A file that cannot be read (a folder by that name) is none to carry.
  if (failed) return std::nullopt;
  return bytes;
}

bool PutHiscoreFile(std::string_view bytes, std::string& error) {
  return WriteWhole(std::string(kReplayHiscoreName), bytes, error);
}

}  // namespace machine
