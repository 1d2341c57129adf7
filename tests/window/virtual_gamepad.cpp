// Linked with the program's own start into vuro-virtual-gamepad: the real
// game in its window, plus an SDL virtual gamepad that a test works from
// outside. VURO_VIRTUAL_GAMEPAD_FD names a socket on which the test sends
// one command a line and reads "ok" or "error TEXT" back:
//   attach                        plug the gamepad in
//   axis NAME VALUE               leftx, lefty, righttrigger ... -32768..32767
//   button NAME 0|1               a, b, back, start, dpup, dpdown ...
// Names are SDL's game-controller names. Without the variable nothing runs.
#include <SDL.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "tests/window/virtual_gamepad.h"

namespace {

SDL_Joystick* thePad = nullptr;

// The window thread brings up SDL's game controllers; commands wait for it.
bool ControllersReady() {
  for (int tries = 0; tries < 1000; ++tries) {
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string Attach() {
  if (!ControllersReady()) return "error SDL's game controllers never started";
  thePad = AttachVirtualGamepad();
  if (thePad == nullptr) return std::string("error ") + SDL_GetError();
  // Answered once the window has taken the gamepad: presses before that
  // would be lost.
  const SDL_JoystickID id = SDL_JoystickInstanceID(thePad);
  for (int tries = 0; tries < 1000; ++tries) {
    if (SDL_GameControllerFromInstanceID(id) != nullptr) return "ok";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "error the window never opened the gamepad";
}

std::string Perform(const std::string& line) {
  std::istringstream words(line);
  std::string command, name;
  long value = 0;
  words >> command;
  if (command == "attach") return thePad != nullptr ? "error attached already" : Attach();
  if (thePad == nullptr) return "error no gamepad attached";
  if (!(words >> name >> value)) return "error expected NAME VALUE";
  if (command == "axis") {
    const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(name.c_str());
    if (axis == SDL_CONTROLLER_AXIS_INVALID || value < -32768 || value > 32767) return "error bad axis";
    return SDL_JoystickSetVirtualAxis(thePad, axis, static_cast<Sint16>(value)) == 0
               ? "ok"
               : std::string("error ") + SDL_GetError();
  }
  if (command == "button") {
    const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name.c_str());
    if (button == SDL_CONTROLLER_BUTTON_INVALID || (value != 0 && value != 1)) return "error bad button";
    return SDL_JoystickSetVirtualButton(thePad, button, static_cast<Uint8>(value)) == 0
               ? "ok"
               : std::string("error ") + SDL_GetError();
  }
  return "error unknown command " + command;
}

void Serve(int socket) {
  std::string pending;
  char chunk[256];
  for (;;) {
    const ssize_t got = recv(socket, chunk, sizeof chunk, 0);
    if (got <= 0) return;  // the test is gone: the game goes on alone
    pending.append(chunk, static_cast<size_t>(got));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string reply = Perform(pending.substr(0, end)) + "\n";
      pending.erase(0, end + 1);
      if (send(socket, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return;
    }
  }
}

// Started before main: the program's start stays exactly the game's.
[[maybe_unused]] const bool theServer = [] {
  const char* fd = std::getenv("VURO_VIRTUAL_GAMEPAD_FD");
  if (fd != nullptr) std::thread(Serve, std::atoi(fd)).detach();
  return fd != nullptr;
}();

}  // namespace
