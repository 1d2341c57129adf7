// The input method put off until typed text is wanted (composed_text.h).
#include "platform/sdl/composed_text.h"

#include <clocale>

#ifdef VURO_WITH_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#include "platform/sdl/video_start_environment.h"

namespace sdl {

#ifdef VURO_WITH_X11
void ComposedText::Open(SDL_Window* window) {
  if (!InputMethodPutOff() || method_ != nullptr || window == nullptr) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const ::Window xwindow = info.info.x11.window;
  // As SDL opens its own: the locale's character set and the player's
  // modifiers for the while of the open, then the process's again (the
  // program's thread waits meanwhile: nothing else reads the locale).
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  const std::string programLocale = locale != nullptr ? locale : "C";
  std::setlocale(LC_CTYPE, "");
  const char* modifiers = XSetLocaleModifiers(nullptr);
  const std::string programModifiers = modifiers != nullptr ? modifiers : "";
  XSetLocaleModifiers("");
  XIM method = XOpenIM(display, nullptr, nullptr, nullptr);
  XSetLocaleModifiers(programModifiers.c_str());
  std::setlocale(LC_CTYPE, programLocale.c_str());
  if (method == nullptr) return;
  XIC context = XCreateIC(method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, xwindow,
                          XNFocusWindow, xwindow, nullptr);
  if (context == nullptr) {
    XCloseIM(method);
    return;
  }
  XSetICFocus(context);
  method_ = method;
  context_ = context;
  // SDL hands on what the method composed (it knows of no method, so it
  // finds no text in it) only as the X event itself.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void ComposedText::Close() {
  if (context_ != nullptr) XDestroyIC(static_cast<XIC>(context_));
  if (method_ != nullptr) XCloseIM(static_cast<XIM>(method_));
  context_ = method_ = nullptr;
}

std::string ComposedText::TextOf(const SDL_Event& event) const {
  if (context_ == nullptr || event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11)
    return {};
  XEvent xevent = event.syswm.msg->msg.x11.event;
  // The method's filter has taken the keys of a sequence; it puts back a
  // press of no key once it has composed the character.
  if (xevent.type != KeyPress || xevent.xkey.keycode != 0) return {};
  char text[64];
  KeySym keysym = NoSymbol;
  Status status = 0;
  const int length = Xutf8LookupString(static_cast<XIC>(context_), &xevent.xkey, text, sizeof text, &keysym, &status);
  if ((status != XLookupChars && status != XLookupBoth) || length <= 0) return {};
  return std::string(text, static_cast<size_t>(length));
}
#else
void ComposedText::Open(SDL_Window*) {}
void ComposedText::Close() {}
std::string ComposedText::TextOf(const SDL_Event&) const { return {}; }
#endif

}  // namespace sdl
