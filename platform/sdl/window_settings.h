// The window's own environment variables, beside those of the machine.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/sdl/scaling.h"

namespace sdl {

struct WindowSettings {
  ScaleMode scale = ScaleMode::kSharp;  // VURO_SCALE
  bool fullscreen = false;              // VURO_FULLSCREEN
  bool vsync = true;                    // VURO_VSYNC
  double mouseSensitivity = 1.0;        // VURO_MOUSE_SENSITIVITY: mickeys per host pixel
};

// Mickeys per host pixel above this would throw the crosshair across the
// screen in one step; nobody means that.
constexpr double kMaxMouseSensitivity = 100.0;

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
    error = std::string(name) + ": '" + std::string(text) + "' is neither 0 nor 1";
    return false;
  };

  const std::string_view scale = value("VURO_SCALE");
  if (scale == "sharp" || scale.empty()) {
    read.scale = ScaleMode::kSharp;
  } else if (scale == "integer") {
    read.scale = ScaleMode::kInteger;
  } else if (scale == "nearest") {
    read.scale = ScaleMode::kNearest;
  } else if (scale == "smooth") {
    read.scale = ScaleMode::kSmooth;
  } else {
    error = "VURO_SCALE: unknown value '" + std::string(scale) + "' (sharp, integer, nearest or smooth)";
    return false;
  }
  if (!flag("VURO_FULLSCREEN", read.fullscreen) || !flag("VURO_VSYNC", read.vsync)) return false;

  const std::string sensitivity(value("VURO_MOUSE_SENSITIVITY"));
  if (!sensitivity.empty()) {
    // Plain decimals only: no signs, exponents, hex or "inf".
    bool plain = sensitivity.find_first_not_of("0123456789.") == std::string::npos &&
                 sensitivity.find('.') == sensitivity.rfind('.') && sensitivity != ".";
    char* end = nullptr;
    const double number = plain ? std::strtod(sensitivity.c_str(), &end) : 0.0;
    if (!plain || end != sensitivity.c_str() + sensitivity.size() || !(number > 0.0) ||
        number > kMaxMouseSensitivity) {
      error = "VURO_MOUSE_SENSITIVITY: '" + sensitivity + "' is not a number above 0 and up to 100";
      return false;
    }
    read.mouseSensitivity = number;
  }
  settings = read;
  return true;
}

}  // namespace sdl
