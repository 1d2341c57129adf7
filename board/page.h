// The board as a page: the colours of the game's own hiscore screen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "board/store.h"

namespace board {

struct Look {
  std::string backdrop = "#203040";                                         // the backdrop's commonest colour
  std::string backdropDark = "#101820";                                     // its second
  std::vector<std::string> rows = std::vector<std::string>(10, "#c0c0c0");  // palette 22..31
  std::string title = "#ffff55";                                            // palette 14, the new entry's colour
};

// The colours from the data files (the backdrop picture and the palette in
// face.mif); the defaults above where a file cannot be read.
Look LoadLook(const std::filesystem::path& dataDir);

std::string EscapeHtml(std::string_view text);

struct PageView {
  std::vector<StoredEntry> entries;
  int64_t total = 0;
  int64_t page = 1;  // 1-based
  int64_t pageSize = 20;
  bool watchable = false;  // the browser build is served under /play/
  bool perGame = false;    // every game; else one row per player
};

std::string RenderTablePage(const Look& look, const PageView& view);

// Where an entry's picture is served (relative to the site).
std::string PictureUrl(int64_t entryId);
// A moment as the page's ?t= takes it: seconds, with the decimals that
// are not 0 ("42", "42.5", "42.000000001").
std::string MomentSeconds(int64_t ns);

// A key as people tell players apart by eye: its first 8 characters.
std::string Fingerprint(const std::string& key);

struct PlayerView {
  std::string key;
  PlayerGames games;  // best first; games[0] is the player's row
  bool watchable = false;
};
// /players/KEY: the player's best, every game (as many as `games` holds),
// the names used.
std::string RenderPlayerPage(const Look& look, const PlayerView& view);

struct EntryView {
  StoredEntry entry;               // with both ranks
  int64_t games = 0, players = 0;  // the views' totals
  bool watchable = false;
  std::string picture;  // the path of the entry's picture; empty: it has none
};
// /entries/ID: the entry, its ranks, when, the watch link, and the tags a
// shared link's preview reads.
std::string RenderEntryPage(const Look& look, const EntryView& view);

// The site's icon: the crosshair in the title's colour.
std::string FaviconSvg(const Look& look);

}  // namespace board
