// The real window under a virtual X server, for the tests that drive it:
// keys typed into it with xdotool, its pixels read back with ImageMagick's
// import. Real time passes here, so the helpers poll (short sleeps, with
// deadlines).
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace windowtest {

using Clock = std::chrono::steady_clock;
using Environment = std::vector<std::pair<std::string, std::string>>;

inline constexpr char kFarewell[] = "tnx for playing vuro taplimo! 1.0 beta";
inline constexpr char kKeyPrompt[] = "press a key to proceed...";
// The game palette: 768 bytes ending at 64592 in face.mif.
inline constexpr size_t kPaletteStart = 63824;

// The X11, GL and D-Bus libraries SDL loads leave blocks behind at exit
// that are not ours; in a sanitizer build only the leak check is off for
// the window runs (the headless runs check the game's own memory).
std::pair<std::string, std::string> NoLeakCheckOfTheHostLibraries();

// Runs `command` through the shell; its standard output, or nothing when
// it fails.
std::optional<std::string> Capture(const std::string& command);

// The first window whose name matches `pattern`, or "" after 30 s. xdotool
// gives up when a window it looks at goes away meanwhile (the previous
// game's, just killed): then it is asked again.
std::string FindWindow(const std::string& display, const std::string& pattern);

// Starts `argv` in `dir` with `env` added, its output into `out` and
// `err` (emptied first), every descriptor but `keepFd` closed.
pid_t Spawn(const std::vector<std::string>& argv, const Environment& env, const std::filesystem::path& dir,
            const std::filesystem::path& out, const std::filesystem::path& err, int keepFd = -1);

// A private X server on a display number it picks itself.
class VirtualDisplay {
 public:
  bool Start(const std::filesystem::path& logDir);
  ~VirtualDisplay();
  const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

struct Colour {
  uint8_t r, g, b;
  bool operator==(const Colour&) const = default;
};

struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Colour At(int x, int y) const {
    const size_t at = 3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

// A fresh game folder and X server for each test, and the program run
// in that window.
class WindowRun : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Out() const;
  std::string Err() const;

  // `extra`: more settings, or ones that replace the defaults.
  void StartVuro(const Environment& extra = {}, const std::vector<std::string>& args = {});
  void Xdotool(const std::string& arguments);
  std::optional<Screenshot> Shoot();

  // The colour the window shows in the middle of emulated pixel (x, y).
  static Colour Pixel(const Screenshot& shot, int x, int y);
  // A number of the panel (colour 240, its text at (x, y)), as pixels.
  std::vector<bool> PanelNumber(const Screenshot& shot, int x, int y) const;
  std::vector<bool> TargetsLeft(const Screenshot& shot) const { return PanelNumber(shot, 50, 24); }
  std::vector<bool> Score(const Screenshot& shot) const { return PanelNumber(shot, 20, 7); }

  // The pause as the window draws it over the picture: the game dimmed (its
  // panel's numbers no longer in their colour) and white text in the middle,
  // a white the dimmed game never reaches.
  bool ShowsPause(const Screenshot& shot) const;
  // Waits until the window shows (or no longer shows) the pause.
  bool WaitForPauseShown(bool shown, Clock::duration limit);

  // The notice `text` as the window lays it over the picture: every dot
  // of its glyphs white and the rest of its box dimmed (no component above
  // what the dimming leaves of 255).
  static bool ShowsNotice(const Screenshot& shot, const std::string& text);
  bool WaitForNotice(const std::string& text, bool shown, Clock::duration limit);

  static constexpr std::array<std::pair<int, int>, 12> kCrosshairCells{
      {{4, 1}, {4, 2}, {3, 3}, {5, 3}, {1, 4}, {2, 4}, {6, 4}, {7, 4}, {3, 5}, {5, 5}, {4, 6}, {4, 7}}};

  // The crosshair's corners in the play field: shape 1 in `colour` (15
  // while the gun is ready, 8 while it reloads), every set cell of its
  // 9 x 9 square.
  std::vector<std::pair<int, int>> Crosshairs(const Screenshot& shot, int colour = 15) const;

  // How many window pixels of the band of menu item `item` (1..4; the
  // 5-pixel-high text at x 30.., y 100 + 8 * item) show palette entry
  // `index`.
  int CountInItem(const Screenshot& shot, int item, int index) const;
  // Waits until the menu shows `selected` in colour 15 and the others in 1.
  bool WaitForMenu(int selected, Clock::duration limit);

  bool WaitForOutput(const std::string& text, Clock::duration limit);
  // The exit code, or -1 when the program is still running at the limit
  // or died of a signal.
  int WaitForExit(Clock::duration limit);

  std::string Title();
  // Waits until the title does (or, `present` false, does not) hold `text`.
  bool WaitForTitle(const std::string& text, bool present, Clock::duration limit);

  // Whether the window holds the pointer: a grab confines it to the
  // window, so a move to a point beside the window cannot get there.
  bool PointerHeld();

  // The seconds left when the game ended, from the savegame (GameState at
  // 48, its timeLeft at 50, little-endian).
  int32_t TimeLeftInTheSavegame() const;

  // From the start to the menu: the key prompt answered, the fade over.
  void ReachMenu(const Environment& extra = {}, const std::vector<std::string>& args = {});
  // START chosen at the menu: waits until the level has replaced it.
  void StartLevel();
  // Waits for SDL's message box of that title and answers it with Enter.
  void AnswerMessageBox(const std::string& title);

  VirtualDisplay display_;
  std::filesystem::path dir_;
  std::string binary_ = VURO_BINARY;
  int keepFd_ = -1;  // a descriptor the program inherits
  pid_t vuro_ = -1;
  std::string window_;
  std::array<Colour, 256> palette_{};
};

}  // namespace windowtest
