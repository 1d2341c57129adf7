// Typed text that the host's input method composes (dead keys, Compose
// sequences), on X11 opened only once the program asks for typed text:
// opening an input method makes libX11 read the locale's whole Compose
// table, which was a good part of the window's start. Every other key
// types its text through SDL as before.
#pragma once

#include <SDL.h>

#include <string>

namespace sdl {

// On the window thread.
class ComposedText {
 public:
  ComposedText() = default;
  ComposedText(const ComposedText&) = delete;
  ComposedText& operator=(const ComposedText&) = delete;
  ~ComposedText() { Close(); }

  // Opens the input method for `window`, in the locale's character set as
  // SDL opens its own. Nothing to do where SDL opened one
  // (video_start_environment.h), or off X11.
  void Open(SDL_Window* window);
  // Before the window goes.
  void Close();
  // The text that `event` (an SDL_SYSWMEVENT) brings when the input
  // method has composed a character; "" for anything else.
  std::string TextOf(const SDL_Event& event) const;

 private:
  void* method_ = nullptr;   // XIM
  void* context_ = nullptr;  // XIC
};

}  // namespace sdl
