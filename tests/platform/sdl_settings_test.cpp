// The window's environment variables and the colours it shows.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "platform/sdl/palette.h"
#include "platform/sdl/window_settings.h"

namespace {

using Environment = std::map<std::string, std::string>;

// Runs the settings parser on a map in place of the process environment, and checks the conversion
// of DAC colours to ARGB. Parse wraps the map in the lookup function that ParseWindowSettings asks
// for each name. One test walks through defaults and accepted values, the next through refused
// ones, which must name their variable in the error; the palette test compares DacToArgb with
// rounding worked out in floating point.
bool Parse(const Environment& environment, sdl::WindowSettings& settings, std::string& error) {
  return sdl::ParseWindowSettings(
      [&](const char* name) -> const char* {
        auto found = environment.find(name);
        // A name not in the map gives null, while one set to "" gives an empty string, so the two
        // can be tested apart. The pointer leads into the map's own string and holds only while
        // the map lives, here until the call has returned.
        return found == environment.end() ? nullptr : found->second.c_str();
      },
      settings, error);
}

TEST(SdlSettings, DefaultsAndEveryValue) {
  // The same object goes through all the calls below, so after each call only the fields it sets,
  // or those expected to be at their defaults, are looked at.
  sdl::WindowSettings settings;
  std::string error;
  ASSERT_TRUE(Parse({}, settings, error));
  EXPECT_EQ(settings.scale, sdl::ScaleMode::kSharp);
  EXPECT_FALSE(settings.fullscreen);
  EXPECT_TRUE(settings.vsync);
  EXPECT_EQ(settings.mouseSensitivity, 1.0);
  EXPECT_EQ(settings.mouse, sdl::MouseMode::kRelative);
  EXPECT_EQ(settings.padSpeed, 1.0);
  EXPECT_TRUE(settings.pauseHidden);

  // Empty means unset, as for the machine's variables.
  ASSERT_TRUE(Parse({{"VURO_SCALE", ""}, {"VURO_VSYNC", ""}}, settings, error));
  EXPECT_EQ(settings.scale, sdl::ScaleMode::kSharp);
  EXPECT_TRUE(settings.vsync);

  const std::pair<const char*, sdl::ScaleMode> scales[] = {{"sharp", sdl::ScaleMode::kSharp},
                                                           {"integer", sdl::ScaleMode::kInteger},
                                                           {"nearest", sdl::ScaleMode::kNearest},
                                                           {"smooth", sdl::ScaleMode::kSmooth}};
  for (const auto& [text, mode] : scales) {
    ASSERT_TRUE(Parse({{"VURO_SCALE", text}}, settings, error)) << text;
    EXPECT_EQ(settings.scale, mode) << text;
  }
  ASSERT_TRUE(
      Parse({{"VURO_FULLSCREEN", "1"}, {"VURO_VSYNC", "0"}, {"VURO_MOUSE_SENSITIVITY", "2.5"}}, settings, error));
  EXPECT_TRUE(settings.fullscreen);
  EXPECT_FALSE(settings.vsync);
  EXPECT_EQ(settings.mouseSensitivity, 2.5);
  // 100 is still accepted; the refused values below include 100.5.
  ASSERT_TRUE(Parse({{"VURO_MOUSE_SENSITIVITY", "100"}}, settings, error));
  ASSERT_TRUE(Parse({{"VURO_MOUSE_SENSITIVITY", ".5"}}, settings, error));
  EXPECT_EQ(settings.mouseSensitivity, 0.5);
  // Likewise 10 is accepted as the pad speed and 10.5 refused.
  ASSERT_TRUE(
      Parse({{"VURO_MOUSE", "pointer"}, {"VURO_PAD_SPEED", "10"}, {"VURO_PAUSE_HIDDEN", "0"}}, settings, error));
  EXPECT_EQ(settings.mouse, sdl::MouseMode::kPointer);
  EXPECT_EQ(settings.padSpeed, 10.0);
  EXPECT_FALSE(settings.pauseHidden);
  ASSERT_TRUE(Parse({{"VURO_MOUSE", "relative"}}, settings, error));
  EXPECT_EQ(settings.mouse, sdl::MouseMode::kRelative);
  // No start has been given up to here, which an empty optional keeps apart from a start at 0.
  EXPECT_FALSE(settings.watchFromNs.has_value());
  ASSERT_TRUE(Parse({{"VURO_WATCH_FROM", "42.3"}}, settings, error)) << error;
  // Seconds become whole nanoseconds, compared exactly: 42.3 s is 42,300,000,000 ns.
  EXPECT_EQ(settings.watchFromNs, int64_t{42300000000});

  // Words in any case: a player writes `Scale = Integer` too.
  ASSERT_TRUE(Parse({{"VURO_SCALE", "Integer"}, {"VURO_MOUSE", "POINTER"}}, settings, error)) << error;
  EXPECT_EQ(settings.scale, sdl::ScaleMode::kInteger);
  EXPECT_EQ(settings.mouse, sdl::MouseMode::kPointer);
  ASSERT_TRUE(Parse({{"VURO_SCALE", "Sharp"}}, settings, error)) << error;
  EXPECT_EQ(settings.scale, sdl::ScaleMode::kSharp);
}

TEST(SdlSettings, BadValuesNameTheirVariableAndChangeNothing) {
  // "Sharper" begins with a valid word, so matching a prefix is not enough. "1e3", "inf", "nan"
  // and " 1" are all forms that strtod would take, yet the settings refuse them.
  const std::pair<const char*, const char*> bad[] = {
      {"VURO_SCALE", "big"},
      {"VURO_SCALE", "Sharper"},
      {"VURO_FULLSCREEN", "yes"},
      {"VURO_FULLSCREEN", "2"},
      {"VURO_VSYNC", "on"},
      {"VURO_MOUSE_SENSITIVITY", "0"},
      {"VURO_MOUSE_SENSITIVITY", "-1"},
      {"VURO_MOUSE_SENSITIVITY", "abc"},
      {"VURO_MOUSE_SENSITIVITY", "1e3"},
      {"VURO_MOUSE_SENSITIVITY", "inf"},
      {"VURO_MOUSE_SENSITIVITY", "nan"},
      {"VURO_MOUSE_SENSITIVITY", "1.2.3"},
      {"VURO_MOUSE_SENSITIVITY", "."},
      {"VURO_MOUSE_SENSITIVITY", "100.5"},
      {"VURO_MOUSE_SENSITIVITY", " 1"},
      {"VURO_MOUSE", "absolute"},
      {"VURO_PAD_SPEED", "0"},
      {"VURO_PAD_SPEED", "10.5"},
      {"VURO_PAUSE_HIDDEN", "no"},
      {"VURO_WATCH_FROM", "-5"},
      {"VURO_WATCH_FROM", "1:30"},
      {"VURO_WATCH_FROM", "ten"},
  };
  for (const auto& [name, value] : bad) {
    sdl::WindowSettings settings;
    // The default is true, so false shows up a failed read that put the defaults back as well as
    // one that stored a value.
    settings.vsync = false;
    std::string error;
    EXPECT_FALSE(Parse({{name, value}}, settings, error)) << name << "=" << value;
    EXPECT_NE(error.find(name), std::string::npos) << error;
    EXPECT_FALSE(settings.vsync) << "settings changed by a failed read";
  }
}

TEST(SdlPalette, EveryDacComponentShownAsCTimes255Over63Rounded) {
  // Three bytes for each of 256 colours, in the order red, green, blue; the entries from 64 on
  // stay zero and are not compared.
  uint8_t dac[768] = {};
  for (int c = 0; c < 64; ++c) {
    dac[3 * c] = static_cast<uint8_t>(c);
    // Green runs against red and blue, so a green value landing in another channel shows.
    dac[3 * c + 1] = static_cast<uint8_t>(63 - c);
    dac[3 * c + 2] = static_cast<uint8_t>(c);
  }
  uint32_t argb[256];
  sdl::DacToArgb(dac, argb);
  for (int c = 0; c < 64; ++c) {
    // Rounds to the nearest: 32 * 255 / 63 is 129.52 and gives 130, where cutting off would give
    // 129.
    const auto expected = [](int component) { return static_cast<uint32_t>(std::lround(component * 255.0 / 63.0)); };
    // Opaque alpha on top, then red, green, blue. For c = 1 the components 1, 62, 1 become 4, 251,
    // 4, so the colour is 0xFF04FB04.
    const uint32_t want = 0xFF000000u | expected(c) << 16 | expected(63 - c) << 8 | expected(c);
    EXPECT_EQ(argb[c], want) << "component " << c;
  }
  EXPECT_EQ(argb[63], 0xFFFF00FFu);  // 63 is full brightness, 0 none
}

}  // namespace
