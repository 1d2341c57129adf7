// The world table as a page: the colours of the game's own hiscore screen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "board/store.h"

namespace board {

struct Look {
  std::string backdrop = "#203040";     // the backdrop's commonest colour
  std::string backdropDark = "#101820"; // its second
  std::vector<std::string> rows = std::vector<std::string>(10, "#c0c0c0");  // palette 22..31
  std::string title = "#ffff55";        // palette 14, the new entry's colour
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
};

std::string RenderTablePage(const Look& look, const PageView& view);

}  // namespace board
