/*
 * Keeps replays for the world table as files in a folder until an answer settles each one.
 * KeepUnsent writes a file, WaitingReplays lists the names, TakeUnsent loads one for sending and
 * Settle acts on the answer: an accepted replay is removed, a refused one is moved aside with its
 * reason, and otherwise the file stays for another try. Several games may share the folder, so a
 * file that has vanished meanwhile is no error worth a message.
 */
#include "board/core/unsent_replays.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace board {

namespace fs = std::filesystem;

namespace {

bool ReadWhole(const fs::path& path, std::string& bytes, size_t limit) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // One byte more than the limit is asked for: a size of limit + 1 tells the caller that the file
  // is too long, without reading all of it.
  bytes.assign(limit + 1, '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

// Written under a dot name, then renamed: a reader never sees half a file.
// No fsync: the game's thread writes these, and a replay is the player's
// extra, not the game's data.
bool WriteWhole(const fs::path& path, std::string_view bytes) {
  // The dot and the ending keep an unfinished file out of WaitingReplays; the same folder lets the
  // rename replace the name in one step.
  const fs::path part = path.parent_path() / ("." + path.filename().string() + ".part");
  FILE* file = std::fopen(part.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that the file is closed even after a short write; it also flushes, so
  // it can be what fails on a full disk.
  if (std::fclose(file) != 0 || !written || std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return false;
  }
  return true;
}

void Refuse(const std::string& name, const std::string& reason) {
  std::error_code error;
  fs::create_directories(kRefusedFolder, error);
  // Another game in this folder may have moved it first.
  fs::rename(fs::path(kUnsentFolder) / name, fs::path(kRefusedFolder) / name, error);
  // Only the game whose move succeeded writes the reason.
  if (!error) WriteWhole(fs::path(kRefusedFolder) / (fs::path(name).stem().string() + ".reason"), reason + "\n");
}

}  // namespace

std::string KeepUnsent(const std::string& replay, int run) {
  static unsigned counter = 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  char name[64];
  // Thirteen digits with leading zeros make the order of the names the order of time. The counter
  // tells apart replays that one process keeps within the same millisecond.
  std::snprintf(name, sizeof name, "%013lld-%d-%u.replay", static_cast<long long>(ms), run, ++counter);
  std::error_code error;
  fs::create_directories(kUnsentFolder, error);
  // An empty name tells the caller that nothing was kept.
  return WriteWhole(fs::path(kUnsentFolder) / name, replay) ? name : "";
}

std::vector<std::string> WaitingReplays() {
  std::vector<std::string> names;
  std::error_code error;
  // A missing folder sets the error and gives an empty list; an error on the way keeps the names
  // found so far.
  for (fs::directory_iterator it(kUnsentFolder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (name.empty() || name[0] == '.' || it->path().extension() != ".replay" ||
        !fs::is_regular_file(it->symlink_status(ignored)))
      continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool TakeUnsent(const std::string& name, std::string& replay, std::string& line) {
  // Another game in this folder may have sent it meanwhile.
  if (!ReadWhole(fs::path(kUnsentFolder) / name, replay, kMaxReplayBytes)) return false;
  if (replay.size() <= kMaxReplayBytes) return true;
  // The line is set only here: false with it untouched means that the file could not be read.
  line = SetAsideTooLong(name);
  return false;
}

std::string SetAsideTooLong(const std::string& name) {
  Refuse(name, "not sent: more than the world table takes (8 MiB, 1 MiB compressed)");
  return "world table: the replay is too long to send; it is kept in unsent/refused/";
}

std::string Settle(const std::string& name, const Answer& answer, const std::optional<Signature>& signature,
                   std::string_view player, std::optional<AnsweredEntry>& rank, const char* later) {
  // Cleared first, so a refusal or a retry never leaves an earlier replay's rank behind.
  rank.reset();
  const std::string status = "status " + std::to_string(answer.status);
  switch (FateOf(answer.status)) {
    case Fate::kAccepted: {
      std::error_code error;
      fs::remove(fs::path(kUnsentFolder) / name, error);
      rank = SignedEntry(answer.body, signature);
      // The mark for a best result stays only where the entry belongs to the player given; without
      // a player it goes.
      if (rank && (player.empty() || rank->player != player)) rank->playerBest = false;
      return rank ? WorldRankLine(rank->rank, std::nullopt, rank->playerBest) : "world table: the replay was taken";
    }
    case Fate::kRefused: {
      const std::string reason = ErrorReason(answer.body);
      Refuse(name, status + (reason.empty() ? "" : ": " + reason));
      return "world table refused the replay (" + status + (reason.empty() ? "" : ": " + reason) +
             "); it is kept in unsent/refused/";
    }
    case Fate::kRetry: break;
  }
  const std::string said = ErrorReason(answer.body);
  // With status 0 the answer's own failure text is the reason, in place of a status and a body.
  const std::string reason = answer.status == 0 ? answer.failure : status + (said.empty() ? "" : ": " + said);
  return "world table not reached (" + reason + "); " + later;
}

std::string WorldRankLine(int64_t rank, std::optional<int64_t> total, bool playerBest) {
  // A total below the rank is raised to it: rank 12 with a total of 10 reads "12 of 12".
  return "world rank " + std::to_string(rank) + (total ? " of " + std::to_string(std::max(*total, rank)) : "") +
         (playerBest ? " \xC2\xB7 your best" : "");
}

std::string NamesPictureNotice(bool privateNames) {
  if (privateNames) return "replays sent to the world table show this hiscore table's names as ANONYMOUS";
  return "replays sent to the world table show this hiscore table's names; board_names=private hides them";
}

}  // namespace board
