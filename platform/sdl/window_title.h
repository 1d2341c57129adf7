// The window's title: the game's name, and what the player must know now.
#pragma once

#include <string>
#include <string_view>

namespace sdl {

constexpr char kWindowTitle[] = "vuro taplimo!";

struct TitleState {
  bool paused = false;
  bool captured = false;     // the pointer is held by the window
  bool replayEnded = false;  // a watched replay played to its end
  std::string_view notice;   // for a moment: "saved vuro0001.png"
};

inline std::string WindowTitle(const TitleState& state) {
  std::string title = kWindowTitle;
  if (state.paused) title += " - paused (Pause goes on)";
  if (state.replayEnded) title += " - replay ended (close the window)";
  if (!state.notice.empty()) title += " - " + std::string(state.notice);
  if (state.captured) title += " - Ctrl+F10 frees the mouse";
  return title;
}

}  // namespace sdl
