// Pieces of input scripts (docs/headless.md) the end-to-end runs share,
// each named by what it does.
#pragma once

#include <string>

namespace vurotest {

// Enter at the start-up's "press a key to proceed...".
inline const std::string kPassKeyPrompt = "key enter\n";
// At the menu: Up (START -> QUIT), then Enter.
inline const std::string kMenuQuit = "key up\nkey enter\n";
// The whole run of a start-up that goes straight to Quit.
inline const std::string kPassKeyPromptThenQuit = kPassKeyPrompt + kMenuQuit;
// The key prompt, then START at the menu, and the first level under way.
inline const std::string kStartGame = kPassKeyPrompt + "wait 500\nkey enter\nwait 1000\n";
// Esc pressed and released: ends a game, or the wait under the hiscore table.
inline const std::string kTapEsc = "press esc\nwait 100\nrelease esc\nwait 500\n";

}  // namespace vurotest
