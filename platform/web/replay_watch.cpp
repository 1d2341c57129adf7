#include "platform/web/replay_watch.h"

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <unistd.h>

#include "board/core/answer.h"
#include "board/core/unsent_replays.h"
#include "platform/machine/files/host_file.h"
#include "platform/machine/replay/replay_files.h"
#include "platform/machine/replay/replay_header.h"
#include "platform/machine/replay/script_reader.h"
#include "platform/machine/video/notice_layer.h"
#include "platform/web/page_board.h"
#include "platform/web/page_board_library.h"
#include "platform/web/page_library.h"
#include "platform/web/page_notice.h"

namespace {

// As the board takes at most: no replay it serves is longer.
constexpr int kReplayLimit = static_cast<int>(board::kMaxReplayBytes);
constexpr int kReplayTimeoutMs = 30000;
constexpr char kFetched[] = "/tmp/watched.replay";
constexpr char kDataFolder[] = "/data";

std::string FetchFailure() {
  char* raw = vuro_fetch_failure();
  std::string text = raw;
  std::free(raw);
  std::string out;
  // Cut to 200 bytes and made printable ASCII byte by byte, so a two-byte UTF-8 character comes
  // out as two question marks.
  for (const char c : text.substr(0, 200)) out += c >= 0x20 && c < 0x7F ? c : '?';
  return out;
}

// Where replay= points: the board's entry, or the file's URL.
std::string EntryAddress(const web::PageSettings& page) {
  const std::string board = page.board && !page.board->empty() ? *page.board : web::ServingBoard();
  std::string base, error;
  if (board.empty() || !board::ParseBoardUrl(board, base, error)) return "";
  return base + "/api/entries/" + *page.replay;
}

std::string ReplayAddress(const web::PageSettings& page, std::string& message) {
  // Anything but a plain number is already the address. For the number 12 the result is the
  // board's base with /api/entries/12/replay after it.
  if (!web::IsEntryNumber(*page.replay)) return *page.replay;
  const std::string entry = EntryAddress(page);
  if (entry.empty())
    message = "replay=" + *page.replay + ": this page is not served by a world table; give its address as board=URL";
  return entry.empty() ? "" : entry + "/replay";
}

std::vector<std::string> DataFiles() {
  std::vector<std::string> names;
  if (DIR* folder = opendir(kDataFolder)) {
    while (dirent* entry = readdir(folder))
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    closedir(folder);
  }
  return names;
}

}  // namespace

namespace web {

bool PrepareWatching(const PageSettings& page, machine::Settings& settings, Watched& watched, std::string& message) {
  constexpr std::string_view kWhere = "replay= in the page's address: ";
  const std::string address = ReplayAddress(page, message);
  if (address.empty()) {
    message = std::string(kWhere) + message;
    return false;
  }
  std::remove(kFetched);
  const int status = vuro_fetch_watched(address.c_str(), kFetched, kReplayLimit, kReplayTimeoutMs);
  // On from a timer, not from the fetch's promise: an end of the program
  // there would be an unhandled rejection in the page.
  emscripten_sleep(0);
  std::string replay;
  if (status != 200 || machine::ReadHostFile(kFetched, replay) != 0) {
    std::string said;
    if (status != 0 && machine::ReadHostFile(kFetched, said) == 0) said = board::ErrorReason(said);
    message = std::string(kWhere) + "cannot fetch " + address + " (" +
              (status == 0 ? FetchFailure() : "status " + std::to_string(status) + (said.empty() ? "" : ": " + said)) +
              ")";
    std::remove(kFetched);
    return false;
  }
  std::remove(kFetched);
  // Read as VURO_INPUT is natively: the header, then every line.
  std::optional<std::string> hiscoreFile;
  std::string error;
  machine::ScriptLines lines(replay);
  if (!machine::UseReplayHeader(machine::ReplayHeaderLines(lines), settings, watched.switches, hiscoreFile, error)) {
    message = std::string(kWhere) + error;
    return false;
  }
  int line = 0;
  if (!machine::ParseScript(replay, watched.events, line, error)) {
    message = std::string(kWhere) + "line " + std::to_string(line) + ": " + error;
    return false;
  }
  // The data files are the package's; the scratch folder gets copies.
  if (chdir(kDataFolder) != 0 || !machine::EnterScratchFolder(DataFiles(), hiscoreFile, error)) {
    message = std::string(kWhere) + "no scratch folder for it (" + error + ")";
    return false;
  }
  return true;
}

void ShowWatching(const PageSettings& page, const std::string& playYourself) {
  const bool entry = IsEntryNumber(*page.replay);
  const std::string whose = entry ? "the replay of entry " + *page.replay + " of the world table" : "a replay";
  vuro_show_watching(whose.c_str(), playYourself.c_str(), entry ? EntryAddress(page).c_str() : "");
  // Over the picture too: nothing on it says it is not the player's game.
  ShowNotice("watching " + whose, machine::kLongNoticeNs);
}

}  // namespace web
