// The window's title: the game's name, and what the player must know now.
#pragma once

#include <string>
#include <string_view>

namespace sdl {

constexpr char kWindowTitle[] = "vuro taplimo!";
// The desktop entry's ID (packaging/): docks and task bars match the
// window to its menu entry and icon by this class (X11) or app ID (Wayland).
constexpr char kAppId[] = "org.vurotaplimo.VuroTaplimo";

struct TitleState {
  bool paused = false;
  std::string_view pauseKey = "Pause";  // the key that paused, and goes on
  bool captured = false;                // the pointer is held by the window
  bool replayEnded = false;             // a watched replay played to its end
  std::string_view notice;              // for a moment: "saved vuro0001.png"
  std::string_view watch;               // a replay watched with seeks: "0:42.3 / 3:10.0, 1×"
};

inline std::string WindowTitle(const TitleState& state) {
  std::string title = kWindowTitle;
  if (state.paused) title += " - paused (press " + std::string(state.pauseKey) + " to go on)";
  if (state.replayEnded) title += " - replay ended (close the window)";
  if (!state.watch.empty()) title += " - replay " + std::string(state.watch);
  if (!state.notice.empty()) title += " - " + std::string(state.notice);
  if (state.captured) title += " - Ctrl+F10 frees the mouse";
  return title;
}

}  // namespace sdl
