// Watching a replay in the page (replay=ID of the board, or
// replay=URL of a replay file): fetched with bounds, read as the native
// replay reader reads it, played on a scratch folder in memory.
#pragma once

#include <string>
#include <vector>

#include "platform/machine/input/input_event.h"
#include "platform/machine/machine.h"
#include "platform/web/query_string.h"

namespace web {

struct Watched {
  std::vector<machine::InputEvent> events;
  std::vector<std::string> switches;  // the replay's, unless the page gives some
};

// Fetches the replay `page.replay` names, takes its header into `settings`
// and `watched`, and makes a fresh scratch folder holding the data files
// and the replay's hiscore file the current folder. False with the
// message for the player (naming replay=).
bool PrepareWatching(const PageSettings& page, machine::Settings& settings, Watched& watched, std::string& message);

// The page says whose replay it is and offers "play yourself": the page's
// address without replay=.
void ShowWatching(const PageSettings& page, const std::string& playYourself);

}  // namespace web
