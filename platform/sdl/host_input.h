// The window thread's host input: keys, typed text, the pointer, gamepads
// and the capture policy, turned into the machine's input events and posted
// to the mailbox. The thread's loop tells it what the window is doing.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/machine/input/held_keys.h"
#include "platform/machine/input/pc_keys.h"
#include "platform/sdl/between_threads.h"
#include "platform/sdl/window_settings.h"

namespace sdl {

// What the loop knows of the window and the game, read by the host input.
struct WindowSituation {
  bool focused = false;
  bool hidden = false;  // minimized or unmapped
  bool pausedByKey = false;
  bool graphics = false;  // mode 13h is shown
  bool watching = false;  // a replay plays: host input is not the game's
  int64_t lastMouseReadNs = -1;
};

// A key the window keeps for itself, for the loop to act on.
enum class WindowKey { kNone, kPause, kFullscreen };

class HostInput {
 public:
  HostInput(Mailbox& mailbox, const WindowSettings& settings, const WindowSituation& situation)
      : mailbox_(mailbox), settings_(settings), situation_(situation) {}
  void Close();

  // `pauseKey` names the key that pauses, for kPause.
  WindowKey HandleKey(const SDL_KeyboardEvent& key, const char*& pauseKey);
  void HandleText(const SDL_TextInputEvent& text);
  // Any other event: a printable key's press goes without its text.
  void BeforeEvent(bool text);
  // A printable key waits for the character the host's layout makes of it.
  void SendPendingKey();
  // `window` and its size in output pixels (0 when unknown): for pointer
  // aiming, where the picture lies.
  void HandleMotion(const SDL_MouseMotionEvent& motion, SDL_Window* window, int outputWidth, int outputHeight);
  void HandleButton(const SDL_MouseButtonEvent& button);
  void HandleController(const SDL_Event& event);
  void MoveByStick(int64_t now);
  void UpdateCapture();
  // What the game saw pressed is let go: focus lost, paused.
  void ReleaseEverything();

  bool Captured() const { return captured_; }
  // When the input wants a look again (the stick, the end of aiming).
  int64_t NextWake(int64_t wakeNs, int64_t now) const;

 private:
  bool Aiming(int64_t now) const;
  void Send(const InputEvent& input);
  void SendMotion(double& restX, double& restY);
  void ReleaseButtons();  // the mouse buttons the game saw down
  bool WindowShortcut(SDL_Scancode code, Uint16 mod, WindowKey& action, const char*& pauseKey);
  void GameKey(SDL_Scancode code, Uint16 mod);
  void HandlePointer(int x, int y, SDL_Window* window, int outputWidth, int outputHeight);
  void PadDevice(const SDL_Event& event);
  void PadButton(const SDL_ControllerButtonEvent& button, bool down);
  void PadAxis(const SDL_ControllerAxisEvent& axis);
  void PadKey(const machine::PcKey& key, bool down);
  void PadFire(bool down);

  Mailbox& mailbox_;
  const WindowSettings& settings_;
  const WindowSituation& situation_;
  bool userReleasedPointer_ = false;  // Ctrl+F10 until the next click
  bool captured_ = false;
  bool cursorHidden_ = false;             // pointer mode: the host cursor over the picture
  std::optional<InputEvent> pendingKey_;  // a printable key's press, before its text
  bool keyTookItsText_ = false;           // the key just pressed needs no text

  struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
  };
  std::vector<Pad> pads_;
  int32_t stickX_ = 0, stickY_ = 0;
  int64_t lastStickNs_ = 0;
  bool padFire_ = false, padTrigger_ = false, padA_ = false;
  std::array<bool, 128> padKeyDown_{};     // by PC make code
  bool swallowClick_[2] = {false, false};  // the click that captured again
  bool buttonDown_[2] = {false, false};
  double mickeyRestX_ = 0, mickeyRestY_ = 0;
  // Host keys that reached the emulated keyboard, and shortcuts that did not.
  machine::HeldKeys<SDL_NUM_SCANCODES> down_;
  std::array<bool, SDL_NUM_SCANCODES> swallowed_{};
};

}  // namespace sdl
