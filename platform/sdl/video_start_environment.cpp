// The environment SDL's video starts in (video_start_environment.h).
#include "platform/sdl/video_start_environment.h"

#include <stdlib.h>

#include <cstring>
#include <optional>
#include <string>

namespace sdl {

namespace {

// No XIM server has this name: Xlib's XOpenIM gives up at once.
constexpr char kNoMethodYet[] = "@im=vuro-taplimo-later";
// An address of no transport: libdbus fails at once, starting nothing.
constexpr char kNoSessionBus[] = "disabled:";

struct Changed {
  const char* name;
  const char* value;                  // ours, while the video starts
  bool set = false;                   // by us
  std::optional<std::string> player;  // the value it had
};
Changed modifiers{"XMODIFIERS", kNoMethodYet, false, std::nullopt};
Changed sessionBus{"DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, false, std::nullopt};
bool methodPutOff = false;  // at the last start of the video

void Set(Changed& changed) {
  changed.player.reset();
  if (const char* value = getenv(changed.name)) changed.player = value;
  setenv(changed.name, changed.value, 1);
  changed.set = true;
}

void PutBack(Changed& changed) {
  const char* value = getenv(changed.name);
  if (!changed.set) return;
  changed.set = false;
  // Something else set it meanwhile: theirs stays.
  if (value == nullptr || std::strcmp(value, changed.value) != 0) return;
  if (changed.player) setenv(changed.name, changed.player->c_str(), 1);
  else
    unsetenv(changed.name);
}

}  // namespace

void PrepareVideoStart() {
#ifdef VURO_WITH_X11
  const char* method = getenv("XMODIFIERS");
  methodPutOff = method == nullptr || std::strstr(method, "@im=") == nullptr;
  if (methodPutOff) Set(modifiers);
#endif
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || bus[0] == '\0') Set(sessionBus);
}

void EndVideoStart() {
  PutBack(modifiers);
  PutBack(sessionBus);
}

bool InputMethodPutOff() { return methodPutOff; }

}  // namespace sdl
