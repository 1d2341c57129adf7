// The environment SDL's video starts in: set on the program's thread
// before the window thread runs, and the player's own put back once the
// video has started (the program's thread waits for that meanwhile).
#pragma once

namespace sdl {

// - SDL opens no input method of its own where libX11 would use its local
//   one, which reads the locale's whole Compose table: the window opens
//   one once typed text is wanted (composed_text.h). A player's own input
//   method (XMODIFIERS naming one) is left to SDL.
// - Without a session bus, SDL's D-Bus would start one (dbus-launch, a
//   daemon that outlives the game): the game starts none.
void PrepareVideoStart();
void EndVideoStart();
// SDL was started without an input method.
bool InputMethodPutOff();

}  // namespace sdl
