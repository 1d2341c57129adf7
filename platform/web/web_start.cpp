// What DOS does before the program's first instruction, in a page: the
// switches and settings from the query string, the game folder from the
// browser's storage filled with the data files, then the program.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "board/core/shown_text.h"
#include "platform/machine/files/host_file.h"
#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "platform/web/page_board.h"
#include "platform/web/page_library.h"
#include "platform/web/query_string.h"
#include "platform/web/replay_watch.h"
#include "platform/web/web_backend.h"

void ProgramEntry();

namespace {

constexpr int kExitUsage = 64;
constexpr const char* kDataFolder = "/data";  // the build's data package
constexpr const char* kGameFolder = "/game";  // on IndexedDB, mounted before main

bool WriteWhole(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// The data files go in where missing or out of date; the player's
// hiscores, log and savegame are never in the package, so they stay.
void FillGameFolder() {
  DIR* folder = opendir(kDataFolder);
  if (folder == nullptr) return;
  while (dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string packaged, present;
    if (machine::ReadHostFile(std::string(kDataFolder) + "/" + name, packaged) != 0) continue;
    const std::string target = std::string(kGameFolder) + "/" + name;
    if (machine::ReadHostFile(target, present) == 0 && present == packaged) continue;
    if (!WriteWhole(target, packaged)) std::fprintf(stderr, "vuro: cannot put %s into the game folder\n", name.c_str());
  }
  closedir(folder);
}

// Said on the text screen and the console as the native program says it,
// broken between words for the screen's 80 columns (the last one would
// move the cursor on by itself), and nothing runs; "play again" offers
// `again` (else a reload).
[[noreturn]] void Refuse(const std::string& message, const std::optional<std::string>& again) {
  if (again) vuro_offer_address(again->c_str());
  vuro_refused();
  web::Start(machine::Settings{});
  for (const std::string& line : board::WrapAtSpaces("vuro: " + message, 79)) ConsoleWrite(line, true);
  Halt(kExitUsage);
}

// A replay plays on a scratch folder with its own input; the player's
// storage is never opened.
[[noreturn]] void WatchReplay(const web::PageSettings& page, const std::string& query, machine::Settings settings) {
  const std::string playYourself = web::WithoutParameter(query, "replay");
  web::Watched watched;
  watched.switches = page.switches;
  std::string error;
  if (!web::PrepareWatching(page, settings, watched, error)) Refuse(error, playYourself);
  vuro_offer_address(playYourself.c_str());
  web::Start(settings);
  web::Watch(std::move(watched.events), web::StartMomentNs(page));
  web::ShowWatching(page, playYourself);
  machine::SetCommandLine(watched.switches);
  ProgramEntry();
  Halt(0);
}

}  // namespace

int main() {
  char* raw = vuro_query_string();
  const std::string query = raw;
  std::free(raw);
  const web::PageSettings page = web::ParseQuery(query);
  // The query stands for the environment of the native program.
  for (const char* name : {"VURO_VIDEO", "VURO_INPUT", "VURO_CLOCK", "VURO_MACHINE"}) unsetenv(name);
  if (page.clock) setenv("VURO_CLOCK", page.clock->c_str(), 1);
  if (page.machine) setenv("VURO_MACHINE", page.machine->c_str(), 1);
  if (page.boardNames) setenv("VURO_BOARD_NAMES", page.boardNames->c_str(), 1);

  machine::Settings settings;
  std::string error, parameter;
  if (!web::CheckPageSettings(page, error, parameter) || !machine::ReadSettings(settings, error))
    Refuse(error, parameter.empty() ? std::nullopt : std::optional(web::WithoutParameter(query, parameter)));
  if (page.replay) WatchReplay(page, query, settings);
  if (chdir(kGameFolder) != 0) std::fprintf(stderr, "vuro: no game folder in the browser's storage\n");
  FillGameFolder();
  const std::string board = web::BoardOfPage(page);
  web::Start(settings);
  web::StartSending(board, settings, page.switches);
  machine::SetCommandLine(page.switches);
  ProgramEntry();
  Halt(0);
}
