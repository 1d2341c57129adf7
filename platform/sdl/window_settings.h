// The window's own environment variables, beside those of the machine.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "board/core/shown_text.h"
#include "platform/machine/machine.h"
#include "platform/machine/settings/settings_table.h"
#include "platform/sdl/scaling.h"

namespace sdl {

enum class MouseMode {
  kRelative,  // the pointer is captured; its motion becomes mickeys
  kPointer,   // the crosshair sits where the host pointer is
};

struct WindowSettings {
  ScaleMode scale = ScaleMode::kSharp;     // VURO_SCALE
  bool fullscreen = false;                 // VURO_FULLSCREEN
  bool vsync = true;                       // VURO_VSYNC
  MouseMode mouse = MouseMode::kRelative;  // VURO_MOUSE
  double mouseSensitivity = 1.0;           // VURO_MOUSE_SENSITIVITY: mickeys per host pixel
  double padSpeed = 1.0;                   // VURO_PAD_SPEED: times the stick's normal speed
  bool pauseHidden = true;                 // VURO_PAUSE_HIDDEN: a hidden window pauses the game
  std::optional<int64_t> watchFromNs;      // VURO_WATCH_FROM: where a watched replay starts
};

// Mickeys per host pixel above this would throw the crosshair across the
// screen in one step; nobody means that.
constexpr double kMaxMouseSensitivity = 100.0;
// Ten times the stick's speed crosses the screen in a tenth of a second.
constexpr double kMaxPadSpeed = 10.0;

// Reads the settings through `lookUp(name)` (a getenv; null or empty: the
// default). On a bad value: false, and `error` names the variable.
template <typename LookUp>
bool ParseWindowSettings(LookUp lookUp, WindowSettings& settings, std::string& error) {
  WindowSettings read;
  auto value = [&](const char* name) {
    const char* text = lookUp(name);
    return text == nullptr ? std::string_view() : std::string_view(text);
  };
  auto flag = [&](const char* name, bool& result) {
    const std::string_view text = value(name);
    if (text.empty()) return true;
    if (text == "0" || text == "1") {
      result = text == "1";
      return true;
    }
    error = std::string(name) + ": " + board::Quoted(text) + " is neither 0 nor 1";
    return false;
  };

  // In the order of the settings table's words.
  static constexpr ScaleMode kScales[] = {ScaleMode::kSharp, ScaleMode::kInteger, ScaleMode::kNearest,
                                          ScaleMode::kSmooth};
  static constexpr MouseMode kMice[] = {MouseMode::kRelative, MouseMode::kPointer};
  auto word = [&](const char* name, const auto& choices, auto& result) {
    const std::string_view text = value(name);
    const int at = machine::WordOf(name, text);
    if (at < 0) {
      error = machine::UnknownWord(name, text);
      return false;
    }
    result = choices[at];
    return true;
  };
  if (!word("VURO_SCALE", kScales, read.scale)) return false;
  if (!flag("VURO_FULLSCREEN", read.fullscreen) || !flag("VURO_VSYNC", read.vsync) ||
      !flag("VURO_PAUSE_HIDDEN", read.pauseHidden))
    return false;

  if (!word("VURO_MOUSE", kMice, read.mouse)) return false;

  // A plain decimal above 0 and up to `most`: no signs, exponents, hex or "inf".
  auto number = [&](const char* name, double most, const char* range, double& result) {
    const std::string text(value(name));
    if (text.empty()) return true;
    const bool plain = text.find_first_not_of("0123456789.") == std::string::npos &&
                       text.find('.') == text.rfind('.') && text != ".";
    char* end = nullptr;
    const double parsed = plain ? std::strtod(text.c_str(), &end) : 0.0;
    if (!plain || end != text.c_str() + text.size() || !(parsed > 0.0) || parsed > most) {
      error = std::string(name) + ": " + board::Quoted(text) + " is not a number above 0 and up to " + range;
      return false;
    }
    result = parsed;
    return true;
  };
  if (!number("VURO_MOUSE_SENSITIVITY", kMaxMouseSensitivity, "100", read.mouseSensitivity) ||
      !number("VURO_PAD_SPEED", kMaxPadSpeed, "10", read.padSpeed))
    return false;
  if (const std::string_view from = value("VURO_WATCH_FROM"); !from.empty()) {
    int64_t ns = 0;
    if (!machine::ParseMoment(from, ns)) {
      error = "VURO_WATCH_FROM: " + board::Quoted(from) + " is not a number of seconds from the start (42 or 42.5)";
      return false;
    }
    read.watchFromNs = ns;
  }
  settings = read;
  return true;
}

}  // namespace sdl
