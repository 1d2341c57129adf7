// The window backend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/input/input_event.h"
#include "platform/machine/machine.h"
#include "platform/sdl/watch_controls.h"

namespace sdl {

// Reads and checks the window's settings (VURO_SCALE, VURO_FULLSCREEN,
// VURO_VSYNC, VURO_MOUSE_SENSITIVITY). On a bad value: false, and `error`
// names the variable. Call it before Start, beside machine::ReadSettings,
// so that a bad value ends the program as a bad setting does.
bool ReadWindowSettings(std::string& error);

// Resets the machine and opens the window; a non-empty `replay` (a script)
// is played in it at real speed instead of the host's keyboard and mouse.
// False with `error` when no window can be opened.
bool Start(const machine::Settings& settings, std::string_view replay, std::string& error);

// Whether a file can be made in the current folder, the game folder; false
// with `error`, in plain words naming the folder. Call it before Start: the
// game would otherwise fail only at its first save.
bool GameFolderTakesFiles(std::string& error);

// Started from the desktop entry (VURO_NO_TERMINAL=1), nobody reads standard
// error: a fatal error at the start is shown in a message box too, which
// returns when the player closes it.
void ShowStartError(const std::string& message);

// A replay watched with seeks (platform/watch, docs/replays.md): no game
// runs here; the window shows the screens it is handed, `line` (the
// moment, the speed) in its title, and gives back the keys pressed.
void BeginWatching();
void ShowWatchedScreen(const machine::ScreenState& screen, const std::string& line, const WatchBar& bar);
// Waits until real time `untilNs`, a key, a click on the bar or a close,
// and a pause; the key presses that came, in `presses`, and the part of
// the length the bar was clicked or dragged at last (-1: none) in
// `seekTo`. True when the window was closed.
bool TakeWatchKeys(int64_t untilNs, std::vector<machine::InputEvent>& presses, double& seekTo);
// VURO_WATCH_FROM, once the window's settings are read.
std::optional<int64_t> WatchFrom();

// On the program's thread, once the window is open: `text` in the title
// and over the picture for a few seconds ("watching the replay ..."); the
// way for any part of the program to tell the player something in
// fullscreen too. Dropped once the window is gone.
void ShowNotice(const std::string& text);
// The same from the board's sender thread ("world rank 12 of 345"),
// in a slot of its own: neither overwrites the other's unread notice.
void ShowSenderNotice(const std::string& text);
// From the sender's thread: a notice of a few lines that no later one cuts
// short (they wait for its end): what a replay sent to the board makes
// public.
void ShowWholeNotice(const std::string& text);

}  // namespace sdl
