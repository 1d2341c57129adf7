/*
 * Puts a replay's surroundings in place: merges its header into the settings, moves the hiscore
 * file in or out of the current folder, and can run the session in a temporary folder holding
 * copies of the data files. EnterScratchFolder records the two folder paths only after everything
 * has succeeded, then registers LeaveScratchFolder, which uses them to go back and clean up. Since
 * the hiscore functions use a bare file name, they act on whichever folder is current when they
 * are called.
 */
#include "platform/machine/replay/replay_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "platform/machine/machine.h"
#include "platform/machine/replay/replay_header.h"
#include "platform/machine/replay/script_reader.h"

namespace machine {

namespace {

namespace fs = std::filesystem;

std::string playerFolder;
std::string scratchFolder;

bool WriteWhole(const std::string& path, std::string_view bytes, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int writeError = errno;
  // The close comes first in the test so that it happens even after a short write. It can fail by
  // itself, when the last buffered bytes cannot be written, and may change errno, hence the copy
  // taken before it.
  if (std::fclose(file) != 0 || !written) {
    error = path + ": " + std::strerror(written ? errno : writeError);
    return false;
  }
  return true;
}

void LeaveScratchFolder() {
  if (scratchFolder.empty()) return;
  // Back first: a folder is not removed from under the program.
  if (::chdir(playerFolder.c_str()) != 0)
    std::fprintf(stderr, "vuro: cannot go back to %s (%s)\n", playerFolder.c_str(), std::strerror(errno));
  std::error_code failed;
  fs::remove_all(scratchFolder, failed);
  if (failed)
    std::fprintf(stderr, "vuro: cannot remove the replay's folder %s (%s)\n", scratchFolder.c_str(),
                 failed.message().c_str());
  scratchFolder.clear();
}

}  // namespace

std::optional<std::string> FoundHiscoreFile() {
  FILE* file = std::fopen(std::string(kReplayHiscoreName).c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  // A longer file is cut at the limit and a shorter one shrinks the string to what was read. An
  // empty file gives an empty string, not nullopt.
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

bool EnterScratchFolder(const std::vector<std::string>& dataFiles, const std::optional<std::string>& hiscoreFile,
                        std::string& error) {
  std::error_code failed;
  const fs::path here = fs::current_path(failed);
  if (failed) {
    error = "the current folder: " + failed.message();
    return false;
  }
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern = (temporary != nullptr && *temporary != '\0' ? std::string(temporary) : "/tmp");
  pattern += "/vuro-replay-XXXXXX";
  // mkdtemp replaces the six X in place, so from here on `pattern` is the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = pattern + ": " + std::strerror(errno);
    return false;
  }
  const fs::path scratch = pattern;
  // Callers build the message before this runs, so reusing `failed` for the removal does not lose
  // its text.
  auto abandon = [&](const std::string& message) {
    error = message;
    fs::remove_all(scratch, failed);
    return false;
  };
  for (const std::string& name : dataFiles) {
    // A missing one stays missing: the game says so as it would here.
    if (!fs::is_regular_file(here / name, failed)) continue;
    if (!fs::copy_file(here / name, scratch / name, failed)) return abandon(name + ": " + failed.message());
  }
  // Comes after the copies, so the replay's hiscore file replaces a copied one of the same name.
  if (hiscoreFile && !WriteWhole((scratch / kReplayHiscoreName).string(), *hiscoreFile, error)) return abandon(error);
  if (::chdir(scratch.c_str()) != 0) return abandon(scratch.string() + ": " + std::strerror(errno));
  playerFolder = here.string();
  scratchFolder = scratch.string();
  AtProgramEnd(LeaveScratchFolder);
  return true;
}

const std::string& PlayerFolder() { return playerFolder; }

bool UseReplayHeader(std::string_view headerLines, Settings& settings, std::vector<std::string>& parameters,
                     std::optional<std::string>& hiscoreFile, std::string& error) {
  ReplayHeader header;
  int line = 0;
  std::string message;
  if (!ReadReplayHeader(headerLines, header, line, message)) {
    error = "line " + std::to_string(line) + ": " + message;
    return false;
  }
  // Seconds and milliseconds are taken as a pair: a start time already set keeps its own
  // milliseconds.
  if (header.clockSeconds && !settings.clockStart) {
    settings.clockStart = header.clockSeconds;
    settings.clockMilliseconds = header.clockMilliseconds;
  }
  if (header.profile && !settings.profileGiven) settings.profile = *header.profile;
  if (header.switches && parameters.empty()) parameters = *header.switches;
  hiscoreFile = std::move(header.hiscoreFile);
  return true;
}

}  // namespace machine
