// The board from the page: which one (board= in the address, else
// the vuro-board that served the page), the session recorded into the
// page's storage, and each signed game's replay handed to the page's
// sender (board.js) to go in the background.
#pragma once

#include <string>

#include "platform/machine/machine.h"
#include "platform/web/query_string.h"

namespace web {

// The board's base URL for this page, without a trailing '/'; "" for
// none. `page.board` when given (empty: none), else the server that served
// the page when it answers as a board does (asked once, briefly).
std::string BoardOfPage(const PageSettings& page);

// The vuro-board the page's address is under (/play/), asked nothing; ""
// for another address.
std::string ServingBoard();

// With a board: records the session into the game folder's
// session.replay, sends each signed game's replay so far, and queues what
// earlier visits left in unsent/. The current folder is the game folder.
void StartSending(const std::string& board, const machine::Settings& settings,
                  const std::vector<std::string>& switches);

}  // namespace web
