// The real window under a virtual X server: keys typed into it with
// xdotool, the window's pixels read back with ImageMagick's import.
// Real time passes here, so the test polls (short sleeps, with deadlines).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "platform/machine/video/notice_layer.h"
#include "platform/platform.h"
#include "platform/sdl/scaling.h"
#include "platform/sdl/watch_bar.h"
#ifdef VURO_BOARD_BINARY
#include "tests/board/board_support.h"
#endif
#include "tests/e2e/e2e_game_common.h"
#include "tests/support/data_formats.h"
#include "tests/support/gif_frames.h"
#include "tests/support/hiscore_file.h"
#include "tests/support/run_vuro.h"
#include "tests/window/window_harness.h"
#ifdef VURO_WITH_SDL
#include <SDL.h>

#include "platform/sdl/sdl_backend.h"
#include "tests/window/virtual_gamepad.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using windowtest::Capture;
using windowtest::Clock;
using windowtest::Colour;
using windowtest::FindWindow;
using windowtest::kFarewell;
using windowtest::kKeyPrompt;
using windowtest::NoLeakCheckOfTheHostLibraries;
using windowtest::Screenshot;
using windowtest::Spawn;
using windowtest::WindowRun;

TEST_F(WindowRun, MenuInItsColoursThenQuitWithTheKeyboard) {
  ASSERT_NE(palette_[1], palette_[15]) << "the menu colours cannot be told apart";
  ASSERT_NO_FATAL_FAILURE(ReachMenu());

  // Print Screen saves the next free number and keeps the older file.
  vurotest::WriteFile(dir_ / "vuro0001.png", "kept");
  Xdotool("key Print");
  // A player in fullscreen sees no standard error: the title names the file.
  EXPECT_TRUE(WaitForTitle("saved vuro0002.png", true, 5s)) << Title();
  Xdotool("key ctrl+F5");
  EXPECT_TRUE(WaitForTitle("saved vuro0003.png", true, 5s)) << Title();
  EXPECT_TRUE(WaitForTitle("saved", false, 5s)) << "the notice stayed: " << Title();

  Xdotool("key Up");
  ASSERT_TRUE(WaitForMenu(4, 10s)) << "QUIT was not highlighted after the up arrow";
  Xdotool("key Return");
  EXPECT_EQ(WaitForExit(30s), 0) << Err();
  EXPECT_NE(Out().find(kFarewell), std::string::npos) << Out();
  EXPECT_EQ(fs::file_size(dir_ / "vuro.his"), 207u);

  EXPECT_EQ(vurotest::ReadFile(dir_ / "vuro0001.png"), "kept");
  for (const char* name : {"vuro0002.png", "vuro0003.png"}) {
    const std::string shot = vurotest::ReadFile(dir_ / name);
    EXPECT_EQ(shot.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name << Err();
  }
}

// Esc is read from port 60h once a frame: a tap as short as xdotool's must
// still be seen, in the level and on the hiscore screen.
TEST_F(WindowRun, AGameEndedWithEscAndBackToTheMenu) {
  ASSERT_NO_FATAL_FAILURE(ReachMenu());
  ASSERT_NO_FATAL_FAILURE(StartLevel());
  // One tap of Esc, press and release at once, ends the level; one more,
  // once the hiscore table has slid in (0.4 s), leaves it.
  Xdotool("key --delay 0 Escape");
  std::this_thread::sleep_for(2s);
  Xdotool("key --delay 0 Escape");
  ASSERT_TRUE(WaitForMenu(1, 10s)) << "two taps of Esc did not lead back to the menu; stderr: " << Err();
  EXPECT_TRUE(fs::exists(dir_ / "vuro001.sav"));
  Xdotool("key Up");
  ASSERT_TRUE(WaitForMenu(4, 10s));
  Xdotool("key Return");
  EXPECT_EQ(WaitForExit(30s), 0) << Err();
  EXPECT_NE(Out().find(kFarewell), std::string::npos) << Out();
}

// The pointer is the game's only while a level reads it, and the title
// says how to get it back; Ctrl+F10 frees it, a click takes it again.
TEST_F(WindowRun, TheMouseIsCapturedOnlyWhileALevelRuns) {
  ASSERT_NO_FATAL_FAILURE(ReachMenu());
  EXPECT_EQ(Title(), "vuro taplimo!");
  ASSERT_NO_FATAL_FAILURE(StartLevel());
  EXPECT_TRUE(WaitForTitle("Ctrl+F10", true, 5s)) << Title();
  Xdotool("key ctrl+F10");
  EXPECT_TRUE(WaitForTitle("Ctrl+F10", false, 5s)) << Title();
  Xdotool("click 1");
  EXPECT_TRUE(WaitForTitle("Ctrl+F10", true, 5s)) << Title();
  // Out of the level (Esc, the table, Esc) the menu leaves the pointer free.
  Xdotool("key --delay 0 Escape");
  std::this_thread::sleep_for(2s);
  Xdotool("key --delay 0 Escape");
  ASSERT_TRUE(WaitForMenu(1, 10s));
  EXPECT_TRUE(WaitForTitle("Ctrl+F10", false, 5s)) << Title();
}

// Paused, the emulated machine stands still: the level's countdown with
// it. The savegame written when the game ends tells the seconds left of
// the 70 of level 1.
TEST_F(WindowRun, PauseAndAHiddenWindowStopTheCountdown) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string stop, goOn;
    bool stops;
    std::string title;  // while paused by a key
  };
  const Case cases[] = {
      {"the Pause key", {}, "key Pause", "key Pause", true, "vuro taplimo! - paused (press Pause to go on)"},
      {"Alt+P", {}, "key alt+p", "key alt+p", true, "vuro taplimo! - paused (press Alt+P to go on)"},
      {"Alt+P, then the Pause key",
       {},
       "key alt+p",
       "key Pause",
       true,
       "vuro taplimo! - paused (press Alt+P to go on)"},
      {"a hidden window", {}, "windowunmap --sync", "windowmap --sync", true, ""},
      {"a hidden window, VURO_PAUSE_HIDDEN=0",
       {{"VURO_PAUSE_HIDDEN", "0"}},
       "windowunmap --sync",
       "windowmap --sync",
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "vuro001.sav");
    ASSERT_NO_FATAL_FAILURE(ReachMenu(c.env));
    ASSERT_NO_FATAL_FAILURE(StartLevel());
    const bool byKey = c.stop.rfind("key", 0) == 0;
    Xdotool(byKey ? c.stop : c.stop + " " + window_);
    if (byKey) {
      EXPECT_TRUE(WaitForTitle("paused", true, 5s)) << Title();
      EXPECT_EQ(Title(), c.title);
      // The title is hidden in fullscreen: the picture says it too.
      EXPECT_TRUE(WaitForPauseShown(true, 10s)) << "the picture does not show the pause";
    }
    std::this_thread::sleep_for(8s);
    Xdotool(byKey ? c.goOn : c.goOn + " " + window_);
    if (byKey) {
      EXPECT_TRUE(WaitForTitle("paused", false, 5s)) << Title();
      EXPECT_TRUE(WaitForPauseShown(false, 10s)) << "the pause stayed in the picture";
    }
    if (!byKey) Xdotool("windowfocus --sync " + window_);
    // It goes on where it was, and is shown at once: the targets fly again.
    const auto before = Shoot();
    std::this_thread::sleep_for(500ms);
    const auto after = Shoot();
    ASSERT_TRUE(before && after);
    EXPECT_NE(before->rgb, after->rgb) << "the picture stood still after the pause";
    Xdotool("key --delay 0 Escape");
    const auto deadline = Clock::now() + 10s;
    while (!fs::exists(dir_ / "vuro001.sav") && Clock::now() < deadline) {
      std::this_thread::sleep_for(500ms);
      Xdotool("key --delay 0 Escape");
    }
    ASSERT_TRUE(fs::exists(dir_ / "vuro001.sav")) << Err();
    // About two seconds were played; the eight paused ones are not counted.
    const int32_t left = TimeLeftInTheSavegame();
    if (c.stops) {
      EXPECT_GE(left, 66);
    } else {
      EXPECT_LE(left, 63);
    }
    kill(vuro_, SIGKILL);
    waitpid(vuro_, nullptr, 0);
    vuro_ = -1;
  }
}

// Docks and task bars find the menu entry (and its icon) by the window's
// class: the desktop file's name. A window manager may shrink a window
// past its size hints; the window grows back to 320 x 240 at least.
TEST_F(WindowRun, ItsClassNamesTheDesktopEntryAndItKeepsItsMinimumSize) {
  ASSERT_NO_FATAL_FAILURE(StartVuro());
  const auto wmClass = Capture("DISPLAY=" + display_.Name() + " xprop -id " + window_ + " WM_CLASS");
  ASSERT_TRUE(wmClass);
  EXPECT_NE(wmClass->find("= \"org.vurotaplimo.VuroTaplimo\", \"org.vurotaplimo.VuroTaplimo\""), std::string::npos)
      << *wmClass;

  struct Case {
    int width, height;          // asked for
    int wantWidth, wantHeight;  // kept
  };
  const Case cases[] = {{200, 150, 320, 240}, {200, 400, 320, 400}, {400, 300, 400, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Xdotool("windowsize " + window_ + " " + std::to_string(c.width) + " " + std::to_string(c.height));
    const auto deadline = Clock::now() + 10s;
    int width = 0, height = 0;
    while (Clock::now() < deadline) {
      const auto geometry = Capture("DISPLAY=" + display_.Name() + " xdotool getwindowgeometry --shell " + window_);
      if (geometry &&
          std::sscanf(geometry->c_str() + geometry->find("WIDTH="), "WIDTH=%d\nHEIGHT=%d", &width, &height) == 2 &&
          width == c.wantWidth && height == c.wantHeight)
        break;
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(width, c.wantWidth);
    EXPECT_EQ(height, c.wantHeight);
  }
}

// X11 turns Ctrl+Alt+F5 into a console switch that no window receives;
// Ctrl+Shift+F5 starts and stops a capture on every desktop.
TEST_F(WindowRun, CtrlShiftF5StartsAndStopsAGifCapture) {
  ASSERT_NO_FATAL_FAILURE(ReachMenu());
  const auto waitForError = [&](const std::string& text) {
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline && Err().find(text) == std::string::npos) std::this_thread::sleep_for(50ms);
    return Err().find(text) != std::string::npos;
  };
  Xdotool("key ctrl+shift+F5");
  EXPECT_TRUE(waitForError("capturing into vuro0001.gif")) << Err();
  Xdotool("key ctrl+shift+F5");
  EXPECT_TRUE(waitForError("capture stopped")) << Err();
  const std::string gif = vurotest::ReadFile(dir_ / "vuro0001.gif");
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  EXPECT_EQ(gif.empty() ? 0 : gif.back(), 0x3B) << "the capture was not finished";
  EXPECT_FALSE(fs::exists(dir_ / "vuro0001.png")) << "a screenshot was taken instead";
}

// What the window's keys did is told over the picture (in fullscreen the
// title is hidden), and only there: a screenshot saved while a notice
// shows is the one saved without it, and the capture of the still menu is
// its one frame, no notice in it.
TEST_F(WindowRun, TheWindowKeysNoticesAreOverThePictureNeverInItsFiles) {
  ASSERT_NO_FATAL_FAILURE(ReachMenu());
  const std::string capturing = "capturing into vuro0001.gif (Ctrl+Shift+F5 stops)";
  Xdotool("key ctrl+shift+F5");
  ASSERT_TRUE(WaitForNotice(capturing, true, 10s)) << Err();
  EXPECT_NE(Title().find(capturing), std::string::npos) << Title();
  Xdotool("key Print");
  EXPECT_TRUE(WaitForNotice("saved vuro0001.png", true, 5s)) << Title();
  EXPECT_TRUE(WaitForNotice("saved vuro0001.png", false, 10s)) << "the notice stayed";
  EXPECT_TRUE(WaitForTitle("saved", false, 5s)) << Title();
  Xdotool("key Print");
  EXPECT_TRUE(WaitForTitle("saved vuro0002.png", true, 5s)) << Title();
  Xdotool("key ctrl+shift+F5");
  EXPECT_TRUE(WaitForNotice("capture stopped: vuro0001.gif written", true, 10s)) << Err();

  const std::string during = vurotest::ReadFile(dir_ / "vuro0001.png");
  EXPECT_EQ(during.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(during, vurotest::ReadFile(dir_ / "vuro0002.png")) << "the notice went into the screenshot";
  int frames = 0;
  std::string error;
  EXPECT_TRUE(vurotest::ForEachFrame(
      dir_ / "vuro0001.gif",
      [&](const vurotest::GifFrame& frame) {
        ++frames;
        // Drawn into the screen, the notice would be its dots at the
        // game's own pixels.
        const machine::NoticeDrawing drawing = machine::LayOutNotice(capturing, {0, 0, 320, 200});
        size_t white = 0;
        for (const machine::NoticeRect& dot : drawing.dots) {
          const size_t at = 3 * size_t{frame.pixels[static_cast<size_t>(dot.y * 320 + dot.x)]};
          white += frame.rgb[at] == 255 && frame.rgb[at + 1] == 255 && frame.rgb[at + 2] == 255;
        }
        EXPECT_LT(white, drawing.dots.size()) << "frame " << frames;
      },
      error))
      << error;
  EXPECT_EQ(frames, 1) << "the still menu captured as more than one frame";
}

// A game folder that takes no files is reported before the window opens,
// in words naming the folder, not as a run-time error after a whole game.
// Started from the desktop entry (no terminal) it is a message box too.
TEST_F(WindowRun, AGameFolderThatTakesNoFilesIsNamedBeforeTheWindowOpens) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool box;
  };
  const Case cases[] = {{"from a terminal", {}, false},
                        {"with the log", {"-l"}, false},
                        {"from the desktop entry", {}, true}};
  // Root may write anywhere: the game runs as nobody then.
  std::vector<std::string> argv;
  if (geteuid() == 0) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  argv.push_back(binary_);
  const fs::path home = dir_.parent_path() / "home";  // no settings file, readable by nobody
  fs::create_directories(home);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> env{{"DISPLAY", display_.Name()},
                                                         {"SDL_VIDEODRIVER", "x11"},
                                                         {"VURO_VIDEO", "sdl"},
                                                         {"HOME", home.string()},
                                                         {"XDG_CONFIG_HOME", (home / ".config").string()},
                                                         {"VURO_NO_TERMINAL", c.box ? "1" : ""},
                                                         NoLeakCheckOfTheHostLibraries()};
    auto command = argv;
    command.insert(command.end(), c.args.begin(), c.args.end());
    vuro_ = Spawn(command, env, dir_, dir_.parent_path() / "window.stdout", dir_.parent_path() / "window.stderr");
    if (c.box) {
      ASSERT_NO_FATAL_FAILURE(AnswerMessageBox("vuro taplimo! cannot start"));
    }
    EXPECT_EQ(WaitForExit(30s), 73) << Err();
    EXPECT_NE(Err().find("the game folder " + dir_.string() + " takes no new files"), std::string::npos) << Err();
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 10) << "a file was written";
    if (vuro_ > 0) kill(vuro_, SIGKILL), waitpid(vuro_, nullptr, 0), vuro_ = -1;
  }
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
}

// A run-time error ends the game at once and takes the window with it:
// started from the desktop entry, a box says what happened.
TEST_F(WindowRun, ARunTimeErrorIsShownInABoxWithoutATerminal) {
  fs::create_directory(dir_ / "vuro.log");  // the log cannot be made: DOS error 5
  vuro_ = Spawn({binary_, "-l"},
                {{"DISPLAY", display_.Name()},
                 {"SDL_VIDEODRIVER", "x11"},
                 {"VURO_VIDEO", "sdl"},
                 {"VURO_NO_TERMINAL", "1"},
                 NoLeakCheckOfTheHostLibraries()},
                dir_, dir_.parent_path() / "window.stdout", dir_.parent_path() / "window.stderr");
  ASSERT_NO_FATAL_FAILURE(AnswerMessageBox("vuro taplimo! stopped"));
  EXPECT_EQ(WaitForExit(30s), 5) << Err();
  EXPECT_EQ(Out().rfind("Runtime error 5", 0), 0u) << Out();
}

// Pointer aiming: no capture, so the title says nothing of Ctrl+F10; the
// game still plays and ends with Esc.
TEST_F(WindowRun, PointerAimingNeverCaptures) {
  ASSERT_NO_FATAL_FAILURE(ReachMenu({{"VURO_MOUSE", "pointer"}}));
  ASSERT_NO_FATAL_FAILURE(StartLevel());
  Xdotool("mousemove --window " + window_ + " 480 300");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(Title(), "vuro taplimo!");
  Xdotool("key --delay 0 Escape");
  std::this_thread::sleep_for(2s);
  Xdotool("key --delay 0 Escape");
  EXPECT_TRUE(WaitForMenu(1, 10s)) << Err();
}

#ifdef VURO_WITH_SDL
// The window's input paths inside this test program: the window opens on
// the private display and the test drives the emulated PC as the game
// would. Each scenario runs in a child process of its own (SDL and the
// window thread are the process's), which reports a fault on standard
// error and ends with 1.
class WindowInProcess : public WindowRun {
 protected:
  [[noreturn]] static void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::fflush(stderr);
    _exit(1);
  }

  void OpenWindow() {
    setenv("DISPLAY", display_.Name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    std::string error;
    if (!sdl::ReadWindowSettings(error)) Fail(error);
    machine::Settings settings;
    if (!sdl::Start(settings, {}, error)) Fail("no window: " + error);
    window_ = FindWindow(display_.Name(), "^vuro taplimo!$");
    if (window_.empty()) Fail("no window appeared");
    if (!Capture("DISPLAY=" + display_.Name() + " xdotool windowfocus --sync " + window_)) Fail("no focus");
  }

  // Polls the emulated PC (which applies host input) until `done` or 3 s.
  template <typename Done>
  static bool PollUntil(Done done) {
    const auto deadline = Clock::now() + 3s;
    while (Clock::now() < deadline) {
      ReadTicks();
      if (done()) return true;
    }
    return false;
  }

  static uint16_t NextKey(const std::string& what) {
    if (!PollUntil([] { return machine::KeysBuffered() > 0; })) Fail("no key for " + what);
    const uint8_t character = ReadKey();
    return character != 0 ? character : static_cast<uint16_t>(0x100 | ReadKey());
  }

  void GamepadScenario() {
    OpenWindow();
    SetVideoMode(0x13);
    MouseReset();
    // The window starts the gamepads after its first present.
    if (!PollUntil([] { return SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0; })) Fail("the gamepads never started");
    SDL_Joystick* pad = AttachVirtualGamepad();
    if (pad == nullptr) Fail(std::string("no virtual gamepad: ") + SDL_GetError());
    int16_t x = 0, y = 0, startX = 0, startY = 0;
    uint16_t buttons = 0;
    MouseGetState(startX, startY, buttons);

    // A push inside the dead zone is no motion; a full one is.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 6000);
    std::this_thread::sleep_for(300ms);
    MouseGetState(x, y, buttons);
    if (x != startX || y != startY) Fail("the resting stick moved the mouse");
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    if (!PollUntil([&] {
          MouseGetState(x, y, buttons);
          return x >= startX + 100;
        }))
      Fail("the stick did not move the mouse right: x " + std::to_string(x));
    if (y != startY) Fail("a push to the right moved the mouse down");
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);

    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    if (!PollUntil([&] {
          MouseGetState(x, y, buttons);
          return (buttons & 1) != 0;
        }))
      Fail("the trigger did not press the left button");
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    if (!PollUntil([&] {
          MouseGetState(x, y, buttons);
          return buttons == 0;
        }))
      Fail("the trigger did not let the button go");
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    if (!PollUntil([&] {
          MouseGetState(x, y, buttons);
          return (buttons & 1) != 0;
        }))
      Fail("A did not press the left button");
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);

    const std::pair<SDL_GameControllerButton, uint16_t> keys[] = {
        {SDL_CONTROLLER_BUTTON_START, 0x0D},       {SDL_CONTROLLER_BUTTON_B, 0x1B},
        {SDL_CONTROLLER_BUTTON_BACK, 0x1B},        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x148},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x150},  {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x14B},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x14D},
    };
    for (const auto& [button, expected] : keys) {
      const std::string name = SDL_GameControllerGetStringForButton(button);
      SDL_JoystickSetVirtualButton(pad, button, 1);
      const uint16_t key = NextKey(name);
      if (key != expected) Fail(name + " gave key " + std::to_string(key));
      SDL_JoystickSetVirtualButton(pad, button, 0);
      std::this_thread::sleep_for(100ms);
    }
    _exit(0);
  }

  // `typing`: the program asks for typed text first, as the signature does.
  void LayoutScenario(const std::string& typed, const std::vector<uint16_t>& keys, bool typing = false) {
    OpenWindow();
    if (typing) TypingWanted(true);
    if (!Capture("DISPLAY=" + display_.Name() + " xdotool key --delay 50 " + typed)) Fail("xdotool key failed");
    for (uint16_t expected : keys) {
      const uint16_t key = NextKey(std::to_string(expected));
      if (key != expected) Fail("typed " + std::to_string(key) + " for " + std::to_string(expected));
    }
    _exit(0);
  }
};

// SDL's virtual gamepad: the left stick moves the mouse, the right
// trigger and A are the left button, the D-pad the arrows, Start Enter,
// B and Back Esc.
TEST_F(WindowInProcess, AGamepadAimsFiresAndWorksTheMenu) {
  EXPECT_EXIT(GamepadScenario(), testing::ExitedWithCode(0), "");
}

// The characters of the player's layout reach the BIOS buffer (the game's
// keys stay positions): German z and y swapped against US, French digits
// with shift, and a letter beyond ASCII in code page 437.
TEST_F(WindowInProcess, TypedCharactersFollowTheHostLayout) {
  if (!Capture("command -v setxkbmap >/dev/null")) GTEST_SKIP() << "setxkbmap is not installed";
  struct Case {
    const char* layout;
    const char* typed;  // the keys of that layout, as xdotool names them
    std::vector<uint16_t> keys;
  };
  const Case cases[] = {
      {"de", "z y adiaeresis", {'z', 'y', 0x84}},
      {"fr", "1 a", {'1', 'a'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    if (!Capture("setxkbmap -display " + display_.Name() + " " + c.layout + " 2>/dev/null"))
      GTEST_SKIP() << "no " << c.layout << " layout";
    EXPECT_EXIT(LayoutScenario(c.typed, c.keys), testing::ExitedWithCode(0), "");
  }
}

// A signature with a dead key: acute then e is one character, as the
// player's locale composes it (the window reads its Compose table only
// once typed text is asked for). Without typed text asked for, the keys
// still arrive. The layout is plain US, so the dead key comes on a key
// the PC has not (xdotool binds a spare one); the locale is set, since a
// test run may have none.
TEST_F(WindowInProcess, ADeadKeyComposesOnceTextIsTyped) {
  if (!Capture("command -v setxkbmap >/dev/null")) GTEST_SKIP() << "setxkbmap is not installed";
  if (!Capture("setxkbmap -display " + display_.Name() + " -layout us 2>/dev/null")) GTEST_SKIP() << "no us layout";
  EXPECT_EXIT(
      {
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        LayoutScenario("dead_acute e a", {0x82, 'a'}, true);
      },
      testing::ExitedWithCode(0), "");
}

// Keys the game gets as keys (an Alt combination) or the window keeps
// (Alt+P pauses and goes on) type no text besides.
TEST_F(WindowInProcess, AltCombinationsTypeNothingMore) {
  EXPECT_EXIT(LayoutScenario("alt+p alt+p alt+a x", {0x11E, 'x'}), testing::ExitedWithCode(0), "");
}
#endif

#ifdef VURO_VIRTUAL_GAMEPAD_BINARY
// The game played with a gamepad alone: the program with an SDL virtual
// gamepad, worked through a socket (tests/window/virtual_gamepad.cpp).
class WindowGamepad : public WindowRun {
 protected:
  void SetUp() override {
    WindowRun::SetUp();
    if (IsSkipped()) return;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    pad_ = fds[0];
    keepFd_ = fds[1];
    binary_ = VURO_VIRTUAL_GAMEPAD_BINARY;
  }
  void TearDown() override {
    WindowRun::TearDown();
    if (pad_ >= 0) close(pad_);
    if (keepFd_ >= 0) close(keepFd_);
  }

  void StartWithPad() {
    ASSERT_NO_FATAL_FAILURE(StartVuro({{"VURO_VIRTUAL_GAMEPAD_FD", std::to_string(keepFd_)}}));
    close(keepFd_);
    keepFd_ = -1;
  }

  // One command to the gamepad; its answer must be "ok".
  void Pad(const std::string& command) {
    const std::string line = command + "\n";
    ASSERT_EQ(send(pad_, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size())) << command;
    std::string reply;
    char c = 0;
    while (c != '\n') {
      pollfd ready{pad_, POLLIN, 0};
      ASSERT_EQ(poll(&ready, 1, 10000), 1) << "no answer to " << command;
      ASSERT_EQ(recv(pad_, &c, 1, 0), 1) << "the program went away at " << command << "; stderr: " << Err();
      if (c != '\n') reply += c;
    }
    ASSERT_EQ(reply, "ok") << command;
  }

  // A press as short as a player's.
  void Tap(const std::string& button) {
    ASSERT_NO_FATAL_FAILURE(Pad("button " + button + " 1"));
    std::this_thread::sleep_for(100ms);
    ASSERT_NO_FATAL_FAILURE(Pad("button " + button + " 0"));
  }

  std::pair<int, int> TheCrosshair() {
    const auto shot = Shoot();
    if (!shot) {
      ADD_FAILURE() << "no screenshot";
      return {-1, -1};
    }
    const auto found = Crosshairs(*shot);
    if (found.size() != 1) {
      ADD_FAILURE() << found.size() << " crosshairs on the screen";
      return {-1, -1};
    }
    return found[0];
  }

  int pad_ = -1;
};

TEST_F(WindowGamepad, StickTriggerStartAndBPlayAWholeGame) {
  // Scores no game can reach: no signature is asked for.
  std::vector<hiscorefile::Entry> high;
  for (int k = 1; k <= 10; ++k) high.push_back({"PAD" + std::to_string(k), 1000000 - k});
  vurotest::WriteFile(dir_ / "vuro.his", hiscorefile::HiscoreFile(high, 5, 6));
  ASSERT_NO_FATAL_FAILURE(StartWithPad());
  ASSERT_TRUE(WaitForOutput(kKeyPrompt, 30s)) << Out() << Err();
  Xdotool("key space");
  ASSERT_TRUE(WaitForMenu(1, 30s)) << Err();
  // Plugged in while the game runs.
  ASSERT_NO_FATAL_FAILURE(Pad("attach"));

  // The D-pad moves through the menu, B (Esc) changes nothing there,
  // Start chooses.
  ASSERT_NO_FATAL_FAILURE(Tap("dpdown"));
  ASSERT_TRUE(WaitForMenu(2, 10s)) << "the D-pad did not move down";
  ASSERT_NO_FATAL_FAILURE(Tap("b"));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(WaitForMenu(2, 1s)) << "B changed the menu";
  ASSERT_NO_FATAL_FAILURE(Tap("dpup"));
  ASSERT_TRUE(WaitForMenu(1, 10s));
  ASSERT_NO_FATAL_FAILURE(Tap("start"));
  const auto deadline = Clock::now() + 30s;
  std::optional<Screenshot> level;
  while (Clock::now() < deadline && !(level = Shoot(), level && CountInItem(*level, 1, 15) == 0))
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(level && CountInItem(*level, 1, 15) == 0) << "Start did not start the game";

  // The left stick pushed right and down moves the crosshair that way.
  const auto [x0, y0] = TheCrosshair();
  ASSERT_GE(x0, 0);
  ASSERT_NO_FATAL_FAILURE(Pad("axis leftx 32767"));
  ASSERT_NO_FATAL_FAILURE(Pad("axis lefty 32767"));
  std::this_thread::sleep_for(400ms);
  ASSERT_NO_FATAL_FAILURE(Pad("axis leftx 0"));
  ASSERT_NO_FATAL_FAILURE(Pad("axis lefty 0"));
  std::this_thread::sleep_for(200ms);
  const auto [x1, y1] = TheCrosshair();
  EXPECT_GE(x1, x0 + 10) << "from (" << x0 << ", " << y0 << ")";
  EXPECT_GE(y1, y0 + 10) << "from (" << x0 << ", " << y0 << ")";

  // The right trigger, then A, fire: the crosshair, where the stick left
  // it, turns to the reloading colour (8) for the pistol's second.
  for (const char* trigger : {"axis righttrigger", "button a"}) {
    SCOPED_TRACE(trigger);
    const std::vector<std::pair<int, int>> there{{x1, y1}};
    const auto readyBy = Clock::now() + 5s;
    bool ready = false;
    while (!ready && Clock::now() < readyBy) {
      const auto shot = Shoot();
      ready = shot && Crosshairs(*shot, 15) == there;
    }
    ASSERT_TRUE(ready) << "the crosshair did not show the gun ready at (" << x1 << ", " << y1 << ")";
    const bool axis = std::string(trigger).rfind("axis", 0) == 0;
    ASSERT_NO_FATAL_FAILURE(Pad(std::string(trigger) + (axis ? " 32767" : " 1")));
    std::this_thread::sleep_for(100ms);
    ASSERT_NO_FATAL_FAILURE(Pad(std::string(trigger) + (axis ? " -32768" : " 0")));
    const auto shot = Shoot();
    ASSERT_TRUE(shot);
    EXPECT_EQ(Crosshairs(*shot, 8), there) << "no shot was fired";
  }

  // B ends the game and leaves the hiscore table.
  ASSERT_NO_FATAL_FAILURE(Tap("b"));
  bool atMenu = false;
  for (int tries = 0; tries < 10 && !atMenu; ++tries) {
    std::this_thread::sleep_for(1s);
    ASSERT_NO_FATAL_FAILURE(Tap("b"));
    atMenu = WaitForMenu(1, 2s);
  }
  ASSERT_TRUE(atMenu) << "B did not lead back to the menu; stderr: " << Err();
  EXPECT_TRUE(fs::exists(dir_ / "vuro001.sav"));

  // Up from START is QUIT; Start ends the program as Enter does.
  ASSERT_NO_FATAL_FAILURE(Tap("dpup"));
  ASSERT_TRUE(WaitForMenu(4, 10s));
  ASSERT_NO_FATAL_FAILURE(Pad("button start 1"));  // the program ends before its release
  EXPECT_EQ(WaitForExit(30s), 0) << Err();
  EXPECT_NE(Out().find(kFarewell), std::string::npos) << Out();
}
#endif

// SIGTERM, and SIGHUP from a closed terminal, end the game as Quit does.
class WindowSignal : public WindowRun, public testing::WithParamInterface<int> {};

TEST_P(WindowSignal, AtTheMenuSavesTheHiscoreTable) {
  ASSERT_NO_FATAL_FAILURE(ReachMenu());
  fs::remove(dir_ / "vuro.his");
  kill(vuro_, GetParam());
  EXPECT_EQ(WaitForExit(30s), 0) << Err();
  EXPECT_NE(Out().find(kFarewell), std::string::npos) << Out();
  ASSERT_TRUE(fs::exists(dir_ / "vuro.his"));
  EXPECT_EQ(fs::file_size(dir_ / "vuro.his"), 207u);
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowSignal, testing::Values(SIGTERM, SIGHUP));

// A game ended at once scores 0, which beats this table: the signature
// prompt comes, two letters are typed, and the program is told to end.
TEST_F(WindowRun, SigtermAtTheSignatureEntersWhatWasTyped) {
  vurotest::WriteFile(dir_ / "vuro.his", hiscorefile::HiscoreFile(hiscorefile::BelowZero(), 9, 77));
  ASSERT_NO_FATAL_FAILURE(ReachMenu());
  ASSERT_NO_FATAL_FAILURE(StartLevel());
  Xdotool("key --delay 0 Escape");
  std::this_thread::sleep_for(1s);
  Xdotool("type --delay 100 ab");
  std::this_thread::sleep_for(1s);
  kill(vuro_, SIGTERM);
  EXPECT_EQ(WaitForExit(30s), 0) << Err();
  const std::string file = vurotest::ReadFile(dir_ / "vuro.his");
  ASSERT_EQ(file.size(), 207u);
  EXPECT_EQ(hiscorefile::ReadEntry(file, 1).name, "AB");
  EXPECT_EQ(hiscorefile::ReadEntry(file, 1).score, 0);
  EXPECT_EQ(hiscorefile::ReadEntry(file, 2).name, "OLD1");
}

#ifdef VURO_BOARD_BINARY
// A game signed in the window goes to the board, and the title and
// the picture say where it stands. Keys typed while the level ends wait in
// the keyboard buffer for the signature prompt. Before the first send the
// picture says what a replay makes public, once, and the rank waits for
// that notice to be read.
TEST_F(WindowRun, ASignedGameShowsItsWorldRankInTheTitle) {
  // A table of its own each run (--gtest_repeat runs in the same folder).
  const fs::path database = dir_.parent_path() / "board.sqlite";
  std::error_code none;
  for (const char* end : {"", "-wal", "-shm"}) fs::remove(database.string() + end, none);
  boardtest::Board server(boardtest::BoardArgs(database, {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  // A game ended at once scores 0, which beats this table.
  vurotest::WriteFile(dir_ / "vuro.his", hiscorefile::HiscoreFile(hiscorefile::BelowZero(), 9, 77));
  ASSERT_NO_FATAL_FAILURE(ReachMenu({{"VURO_BOARD", "http://127.0.0.1:" + std::to_string(server.port())}}));
  ASSERT_NO_FATAL_FAILURE(StartLevel());
  Xdotool("key --delay 0 Escape");
  Xdotool("type --delay 100 win");
  Xdotool("key Return");
  const std::string names =
      "replays sent to the world table show this hiscore table's names; board_names=private hides them";
  EXPECT_TRUE(WaitForNotice(names, true, 60s)) << Title() << Err() << server.Log();
  // The player's first game is the player's best; every dot of the font's
  // middle dot (code page 437's 0xFA) is there.
  const std::string best = "world rank 1 of 1 \xC2\xB7 your best";
  EXPECT_TRUE(WaitForNotice(best, true, 30s)) << Title() << Err() << server.Log();
  EXPECT_TRUE(WaitForTitle("world rank 1 of 1", true, 5s)) << Title();
  EXPECT_NE(Title().find("your best"), std::string::npos) << Title();
  EXPECT_EQ(boardtest::EntriesOf(boardtest::Get(server.port(), "/api/entries").body),
            (std::vector<boardtest::Entry>{{1, 1, "WIN", 0}}));
  // Held until the menu is back: the table waits for Esc down, whenever
  // its slide ends.
  Xdotool("keydown Escape");
  ASSERT_TRUE(WaitForMenu(1, 10s)) << Err();
  Xdotool("keyup Escape");

  // A second game of the session ties with the first, which stays the
  // player's best; the notice of the names is not said again.
  ASSERT_NO_FATAL_FAILURE(StartLevel());
  Xdotool("key --delay 0 Escape");
  Xdotool("type --delay 100 two");
  Xdotool("key Return");
  const std::string second = "world rank 2 of 2";
  bool shown = false, namesAgain = false;
  for (const auto deadline = Clock::now() + 60s; !shown && Clock::now() < deadline;) {
    if (const auto shot = Shoot()) {
      shown = ShowsNotice(*shot, second);
      namesAgain = namesAgain || ShowsNotice(*shot, names);
    }
    if (!shown) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(shown) << Title() << Err() << server.Log();
  EXPECT_FALSE(namesAgain) << "the notice of the names came again";
  Xdotool("keydown Escape");
  ASSERT_TRUE(WaitForMenu(1, 10s)) << Err();
  Xdotool("keyup Escape");
  Xdotool("key Up");
  ASSERT_TRUE(WaitForMenu(4, 10s));
  Xdotool("key Return");
  EXPECT_EQ(WaitForExit(30s), 0) << Err();
  EXPECT_NE(Err().find("vuro: world rank 1 of 1 \xC2\xB7 your best\n"), std::string::npos) << Err();
  EXPECT_NE(Err().find("vuro: world rank 2 of 2\n"), std::string::npos) << Err();
  const size_t said = Err().find("with the names of everyone who played here");
  EXPECT_NE(said, std::string::npos) << Err();
  EXPECT_EQ(Err().find("with the names of everyone who played here", said + 1), std::string::npos) << Err();
  EXPECT_TRUE(fs::is_empty(dir_ / "unsent", none)) << "sent, so nothing waits";
  EXPECT_TRUE(fs::exists(dir_ / "session.replay"));
}
#endif

TEST_F(WindowRun, ABadWindowSettingStopsWithStatus64) {
  vurotest::RunOptions options;
  options.video = "sdl";
  options.env = {{"DISPLAY", display_.Name()},
                 {"SDL_VIDEODRIVER", "x11"},
                 {"VURO_SCALE", "huge"},
                 NoLeakCheckOfTheHostLibraries()};
  const auto result = vurotest::RunVuro(options);
  EXPECT_EQ(result.exitCode, 64);
  EXPECT_NE(result.err.find("VURO_SCALE"), std::string::npos) << result.err;
  EXPECT_TRUE(result.out.empty()) << result.out;
}

// Without a display SDL would fall back to a driver that shows nothing:
// the game would wait unseen for a key. Only asked for by name may those
// drivers run.
TEST_F(WindowRun, NoDisplayStopsWithStatus69NamingTheHeadlessMode) {
  struct Case {
    const char* name;
    std::vector<std::string> unset;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const Case cases[] = {
      {"no DISPLAY", {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"}, {}},
      {"a display that does not exist", {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"}, {{"DISPLAY", ":99999"}}},
      {"x11 asked for", {"WAYLAND_DISPLAY"}, {{"DISPLAY", ":99999"}, {"SDL_VIDEODRIVER", "x11"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {"env"};
    for (const std::string& name : c.unset) argv.insert(argv.end(), {"-u", name});
    argv.push_back(VURO_BINARY);
    auto env = c.env;
    env.insert(env.end(), {{"VURO_VIDEO", "sdl"}, NoLeakCheckOfTheHostLibraries()});
    vuro_ = Spawn(argv, env, dir_, dir_.parent_path() / "window.stdout", dir_.parent_path() / "window.stderr");
    EXPECT_EQ(WaitForExit(20s), 69) << Out();
    EXPECT_NE(Err().find("VURO_VIDEO=headless"), std::string::npos) << Err();
    EXPECT_EQ(Out(), "");
    if (vuro_ > 0) kill(vuro_, SIGKILL), waitpid(vuro_, nullptr, 0), vuro_ = -1;
  }
}

// Asked for by name, the offscreen driver runs the game unseen (a test
// rig's choice). A close at the key prompt ends through the shut-down with
// the farewell on a line of its own.
TEST_F(WindowRun, OffscreenByNameRunsAndACloseAtThePromptSaysFarewellOnANewLine) {
  vuro_ = Spawn({"env", "-u", "DISPLAY", VURO_BINARY},
                {{"SDL_VIDEODRIVER", "offscreen"}, {"VURO_VIDEO", "sdl"}, NoLeakCheckOfTheHostLibraries()}, dir_,
                dir_.parent_path() / "window.stdout", dir_.parent_path() / "window.stderr");
  ASSERT_TRUE(WaitForOutput(kKeyPrompt, 30s)) << Out() << Err();
  kill(vuro_, SIGTERM);
  EXPECT_EQ(WaitForExit(30s), 0) << Err();
  EXPECT_NE(Out().find(std::string(kKeyPrompt) + "\r\n" + kFarewell + "\r\n"), std::string::npos) << Out();
  EXPECT_EQ(fs::file_size(dir_ / "vuro.his"), 207u);
}

// The wayland probe complains on standard error when it finds no socket;
// a player on X11 must not see that.
TEST_F(WindowRun, NoNoiseOfOtherVideoDriversOnX11) {
  vuro_ = Spawn({"env", "-u", "SDL_VIDEODRIVER", "-u", "XDG_RUNTIME_DIR", "-u", "WAYLAND_DISPLAY", VURO_BINARY},
                {{"DISPLAY", display_.Name()}, {"VURO_VIDEO", "sdl"}, NoLeakCheckOfTheHostLibraries()}, dir_,
                dir_.parent_path() / "window.stdout", dir_.parent_path() / "window.stderr");
  ASSERT_TRUE(WaitForOutput(kKeyPrompt, 30s)) << Out() << Err();
  kill(vuro_, SIGTERM);
  EXPECT_EQ(WaitForExit(30s), 0) << Err();
  EXPECT_EQ(Err(), "");
}

// A session played in the window is recorded; its replay, headless and in
// the window again, gives the same console text and files byte for byte.
class WindowReplay : public WindowRun {
 protected:
  struct Outcome {
    std::string out, hiscores, log, savegame;
  };
  static Outcome OutcomeIn(const fs::path& dir, const std::string& out) {
    return {out, vurotest::ReadFile(dir / "vuro.his"), vurotest::ReadFile(dir / "vuro.log"),
            vurotest::ReadFile(dir / "vuro001.sav")};
  }
  static void ExpectSame(const Outcome& replayed, const Outcome& recorded, const char* how) {
    EXPECT_EQ(replayed.out, recorded.out) << how;
    EXPECT_EQ(replayed.hiscores, recorded.hiscores) << how;
    EXPECT_EQ(replayed.log, recorded.log) << how;
    EXPECT_EQ(replayed.savegame, recorded.savegame) << how;
  }

  // Plays the replay headless in a fresh folder: nothing but the replay.
  static Outcome ReplayHeadless(const std::string& replay) {
    vurotest::RunOptions options;
    options.clock = "";
    options.dir = vurotest::GameDirectory("headless-replay");
    vurotest::WriteFile(options.dir / "session.replay", replay);
    options.env = {{"VURO_INPUT", (options.dir / "session.replay").string()}};
    const vurotest::RunResult run = vurotest::RunVuro(options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return OutcomeIn(run.dir, run.out);
  }

  // A level's backdrop, one colour per emulated pixel: each pixel's
  // commonest colour over screenshots taken while the targets fly.
  using Backdrop = std::vector<Colour>;
  Backdrop LearnBackdrop() {
    std::vector<Screenshot> shots;
    while (shots.size() < 9) {
      if (auto shot = Shoot()) shots.push_back(std::move(*shot));
      std::this_thread::sleep_for(300ms);
    }
    Backdrop backdrop(320 * 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        int best = 0;
        for (const Screenshot& a : shots) {
          int same = 0;
          for (const Screenshot& b : shots) same += Pixel(a, x, y) == Pixel(b, x, y) ? 1 : 0;
          if (same > best) best = same, backdrop[y * 320 + x] = Pixel(a, x, y);
        }
      }
    return backdrop;
  }

  // How far (columns, rows) the crosshair must go to hit a target the
  // screen shows, when it shows the crosshair ready to fire. Targets are
  // the pixels of the field that differ from the backdrop, but for the
  // crosshair's own, grouped as they touch; the nearest group is taken. A
  // shot hits where the crosshair's centre (corner + 4) is on a drawn pixel
  // and its corner inside the target's box, so the centre goes to the
  // target's pixel nearest its middle that leaves room for the corner.
  struct Aim {
    int dx = 0, dy = 0;
  };
  std::optional<Aim> AimAtATarget(const Screenshot& shot, const Backdrop& backdrop) const {
    const auto crosshairs = Crosshairs(shot);
    if (crosshairs.size() != 1) return std::nullopt;
    const auto [cornerX, cornerY] = crosshairs[0];
    std::vector<bool> crosshair(320 * 200, false);
    for (const auto& [dx, dy] : kCrosshairCells) crosshair[(cornerY + dy) * 320 + cornerX + dx] = true;
    auto isTarget = [&](int x, int y) {
      return x >= 0 && x < 320 && y >= 36 && y < 200 && !crosshair[y * 320 + x] &&
             !(Pixel(shot, x, y) == backdrop[y * 320 + x]);
    };
    std::vector<bool> seen(320 * 200, false);
    std::optional<Aim> best;
    auto far = [](const Aim& aim) { return aim.dx * aim.dx + aim.dy * aim.dy; };
    for (int y = 36; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        if (seen[y * 320 + x] || !isTarget(x, y)) continue;
        std::vector<std::pair<int, int>> cells{{x, y}}, todo{{x, y}};
        seen[y * 320 + x] = true;
        while (!todo.empty()) {
          const auto [cx, cy] = todo.back();
          todo.pop_back();
          for (const auto& [nx, ny] : {std::pair{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}})
            if (isTarget(nx, ny) && !seen[ny * 320 + nx]) {
              seen[ny * 320 + nx] = true;
              cells.emplace_back(nx, ny);
              todo.emplace_back(nx, ny);
            }
        }
        if (cells.size() < 30) continue;  // the crosshair's old place, or a sliver
        int minX = 320, minY = 200, maxX = 0, maxY = 0;
        for (const auto& [cx, cy] : cells) {
          minX = std::min(minX, cx), minY = std::min(minY, cy);
          maxX = std::max(maxX, cx), maxY = std::max(maxY, cy);
        }
        const int midX = (minX + maxX + 4) / 2, midY = (minY + maxY + 4) / 2;
        int distance = 1 << 30;
        std::optional<Aim> aim;
        for (const auto& [cx, cy] : cells) {
          // The corner stays where the mouse's range can put it.
          const bool reachable = cx - 4 >= 3 && cx - 4 <= 307 && cy - 4 >= 36 && cy - 4 <= 191;
          const int d = (cx - midX) * (cx - midX) + (cy - midY) * (cy - midY);
          if (cx >= minX + 4 && cy >= minY + 4 && reachable && d < distance)
            distance = d, aim = Aim{cx - 4 - cornerX, cy - 4 - cornerY};
        }
        if (aim && (!best || far(*aim) < far(*best))) best = aim;
      }
    return best;
  }

  // The mouse moved onto a target the screen shows and clicked; false
  // when the screen showed none or the gun reloading. At the slow speed 8
  // mickeys (host pixels) are one column or one row.
  bool FireAtATarget(const Backdrop& backdrop) {
    const auto shot = Shoot();
    const auto aim = shot ? AimAtATarget(*shot, backdrop) : std::nullopt;
    if (!aim) return false;
    Xdotool("mousemove_relative -- " + std::to_string(8 * aim->dx) + " " + std::to_string(8 * aim->dy));
    Xdotool("mousedown 1");
    std::this_thread::sleep_for(100ms);
    Xdotool("mouseup 1");
    return true;
  }

  // Up to QUIT from whichever item is highlighted once the menu has
  // settled, each step seen on the screen, then Enter; the program ends 0.
  void QuitFromTheMenu() {
    std::this_thread::sleep_for(500ms);
    int selected = 0;
    for (int item = 1; item <= 4 && selected == 0; ++item)
      if (WaitForMenu(item, 1s)) selected = item;
    ASSERT_NE(selected, 0) << "no menu item highlighted";
    while (selected != 4) {
      Xdotool("key Up");
      selected = selected == 1 ? 4 : selected - 1;
      ASSERT_TRUE(WaitForMenu(selected, 5s)) << "item " << selected << " was not highlighted";
    }
    Xdotool("key Return");
    ASSERT_EQ(WaitForExit(30s), 0) << Err();
  }
};

TEST_F(WindowReplay, AScoredAndSignedGameReplaysHeadlessAndInTheWindow) {
  ASSERT_NO_FATAL_FAILURE(ReachMenu({{"VURO_RECORD", "session.replay"}}, {"-l"}));
  ASSERT_NO_FATAL_FAILURE(StartLevel());
  // The pointer is the game's once the level reads it; motion before that
  // never reaches the driver.
  ASSERT_TRUE(WaitForTitle("Ctrl+F10", true, 5s)) << Title();
  // Aimed shots, one a second (the pistol's reload), until the panel's
  // score shows a hit (some targets are worth nothing).
  const auto first = Shoot();
  ASSERT_TRUE(first);
  const Backdrop backdrop = LearnBackdrop();
  bool hit = false;
  for (int aimed = 0; aimed < 40 && !hit; ++aimed) {
    const bool fired = FireAtATarget(backdrop);
    std::this_thread::sleep_for(fired ? 1100ms : 200ms);
    const auto after = Shoot();
    hit = after && Score(*after) != Score(*first);
  }
  ASSERT_TRUE(hit) << "no aimed shot hit";
  Xdotool("key Escape");
  std::this_thread::sleep_for(2s);
  Xdotool("type Xvfb");  // the signature
  Xdotool("key Return");
  std::this_thread::sleep_for(2s);
  // Esc under the table, again if the table was not there yet.
  bool atMenu = false;
  for (int tries = 0; tries < 4 && !atMenu; ++tries) {
    Xdotool("key Escape");
    atMenu = WaitForMenu(1, 5s);
  }
  ASSERT_TRUE(atMenu) << Err() << Out() << vurotest::ReadFile(dir_ / "session.replay");
  ASSERT_NO_FATAL_FAILURE(QuitFromTheMenu());
  const Outcome recorded = OutcomeIn(dir_, Out());
  EXPECT_GT(e2egame::ReadSaveGame(dir_ / "vuro001.sav").score, 0) << "no shot scored";
  EXPECT_NE(recorded.log.find("  [main] XVFB get into hiscores."), std::string::npos) << recorded.log;

  const std::string replay = vurotest::ReadFile(dir_ / "session.replay");
  ASSERT_EQ(replay.rfind("# vuro replay 1\n# clock 1998-03-05 12:00:00.000\n", 0), 0u) << replay;
  ExpectSame(ReplayHeadless(replay), recorded, "headless");

  // Watched again in the window, at its own speed, host input ignored: the
  // same game on the console, its input recorded again at the same
  // instants, and the files it writes are a scratch folder's, not this
  // one's.
  dir_ = vurotest::GameDirectory("window-replay");
  vurotest::WriteFile(dir_ / "session.replay", replay);
  ASSERT_NO_FATAL_FAILURE(
      StartVuro({{"VURO_INPUT", (dir_ / "session.replay").string()}, {"VURO_RECORD", "again.replay"}}));
  Xdotool("key Escape");
  EXPECT_EQ(WaitForExit(90s), 0) << Err();
  EXPECT_EQ(Out(), recorded.out) << "in the window";
  EXPECT_EQ(vurotest::ReadFile(dir_ / "again.replay"), replay);
  for (const char* name : {"vuro.his", "vuro.log", "vuro001.sav"}) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
}

// The window's own key repeat reaches the recording as the game saw it.
TEST_F(WindowReplay, AHeldArrowRepeatsInTheRecordingAsInTheGame) {
  ASSERT_NO_FATAL_FAILURE(ReachMenu({{"VURO_RECORD", "session.replay"}}));
  Xdotool("keydown Down");
  std::this_thread::sleep_for(1500ms);
  Xdotool("keyup Down");
  ASSERT_NO_FATAL_FAILURE(QuitFromTheMenu());
  const std::string replay = vurotest::ReadFile(dir_ / "session.replay");
  size_t presses = 0;
  for (size_t at = replay.find("press down 0\n"); at != std::string::npos; at = replay.find("press down 0\n", at + 1))
    ++presses;
  EXPECT_GE(presses, 3u) << replay;
  ExpectSame(ReplayHeadless(replay), OutcomeIn(dir_, Out()), "headless");
}

// A watched replay plays in a scratch folder of its own (the game folder's
// data files and the replay's hiscore file): the player's files keep their
// bytes and their times, the pointer stays free, and nothing of the
// scratch folder is left.
TEST_F(WindowReplay, WatchingASignedReplayLeavesThePlayersFilesAndPointerAlone) {
  // A signature made headless against a table that any score beats.
  vurotest::RunOptions options;
  options.args = {"-l"};
  options.dir = vurotest::GameDirectory("signed");
  const std::string starting = hiscorefile::HiscoreFile(hiscorefile::BelowZero(), 9, 77);
  vurotest::WriteFile(options.dir / "vuro.his", starting);
  options.script =
      "key enter\nwait 500\nkey enter\nwait 8000\npress esc\nwait 100\nrelease esc\nwait 1000\n"
      "type Watcher\nkey enter\nwait 2000\npress esc\nwait 100\nrelease esc\nwait 500\n"
      "key up\nkey enter\n";
  options.env = {{"VURO_RECORD", "signed.replay"}};
  const vurotest::RunResult signedRun = vurotest::RunVuro(options);
  ASSERT_EQ(signedRun.exitCode, 0) << signedRun.err;
  ASSERT_NE(vurotest::ReadFile(signedRun.dir / "vuro.log").find("WATCHER get into hiscores."), std::string::npos);
  vurotest::WriteFile(dir_ / "signed.replay", vurotest::ReadFile(signedRun.dir / "signed.replay"));

  // The player's own files, from an hour ago.
  std::vector<hiscorefile::Entry> own;
  for (int k = 1; k <= 10; ++k) own.push_back({"MINE" + std::to_string(k), 50000 - k});
  vurotest::WriteFile(dir_ / "vuro.his", hiscorefile::HiscoreFile(own, 1, 2));
  vurotest::WriteFile(dir_ / "vuro.log", "the player's log\r\n");
  vurotest::WriteFile(dir_ / "vuro001.sav", std::string(300, '\x5a'));
  struct Kept {
    std::string bytes;
    fs::file_time_type time;
  };
  std::vector<std::pair<const char*, Kept>> kept;
  for (const char* name : {"vuro.his", "vuro.log", "vuro001.sav"}) {
    fs::last_write_time(dir_ / name, fs::file_time_type::clock::now() - 1h);
    kept.push_back({name, {vurotest::ReadFile(dir_ / name), fs::last_write_time(dir_ / name)}});
  }
  const fs::path temporary = dir_.parent_path() / "tmp";
  fs::create_directories(temporary);

  ASSERT_NO_FATAL_FAILURE(
      StartVuro({{"VURO_INPUT", (dir_ / "signed.replay").string()}, {"TMPDIR", temporary.string()}}));
  // The level, seen by its crosshair: the game reads the mouse every frame,
  // which would capture the pointer in a game of the player's own.
  const auto deadline = Clock::now() + 30s;
  int levelShots = 0;
  while (Clock::now() < deadline && levelShots < 3 && Out().find(kFarewell) == std::string::npos) {
    const auto shot = Shoot();
    if (!shot) continue;
    if (Crosshairs(*shot).empty()) {
      if (levelShots > 0) break;  // the level is over
      std::this_thread::sleep_for(100ms);
      continue;
    }
    if (++levelShots == 1) {
      // The game runs in one scratch folder: the data files and the table
      // the replay started with.
      const std::vector<fs::path> scratch{fs::directory_iterator(temporary), fs::directory_iterator()};
      ASSERT_EQ(scratch.size(), 1u);
      EXPECT_EQ(vurotest::ReadFile(scratch[0] / "vuro.his"), starting);
      for (const auto& data : fs::directory_iterator(vurotest::DataDirectory()))
        EXPECT_EQ(vurotest::ReadFile(scratch[0] / data.path().filename()), vurotest::ReadFile(data.path()))
            << data.path().filename();
    }
    EXPECT_FALSE(PointerHeld()) << "the watched replay holds the pointer";
    EXPECT_EQ(Title().find("Ctrl+F10"), std::string::npos) << Title();
  }
  EXPECT_GT(levelShots, 0) << "the level was never seen";
  EXPECT_EQ(WaitForExit(60s), 0) << Err();
  EXPECT_EQ(Out(), signedRun.out);

  for (const auto& [name, was] : kept) {
    EXPECT_EQ(vurotest::ReadFile(dir_ / name), was.bytes) << name;
    EXPECT_EQ(fs::last_write_time(dir_ / name), was.time) << name;
  }
  EXPECT_TRUE(fs::is_empty(temporary)) << "the scratch folder is left";
}

// When the replay's input ends, the title says so; the game goes on by
// itself (a table the player does not own, a folder that is removed: no
// game of the player's belongs there), host input still ignored, until the
// window is closed or the program is told to end. A replay watched takes
// no shots.
TEST_F(WindowReplay, AReplayThatEndsLeavesTheGameToItselfUntilItIsEnded) {
  vurotest::WriteFile(dir_ / "menu.replay",
                      "# vuro replay 1\nwait 100\nshot prompt\npress enter 13\nwait 50\nrelease enter\n");
  const fs::path temporary = dir_.parent_path() / "tmp";
  fs::create_directories(temporary);
  ASSERT_NO_FATAL_FAILURE(StartVuro({{"VURO_INPUT", (dir_ / "menu.replay").string()},
                                     {"VURO_RECORD", "watched.replay"},
                                     {"TMPDIR", temporary.string()}}));
  ASSERT_FALSE(FindWindow(display_.Name(), "replay ended").empty()) << Err();
  EXPECT_NE(Title().find("replay ended (close the window)"), std::string::npos) << Title();
  ASSERT_TRUE(WaitForMenu(1, 30s)) << Err();
  // Up would highlight QUIT in a game of the player's.
  Xdotool("key Up");
  EXPECT_FALSE(WaitForMenu(4, 3s)) << "a host key reached the game after the replay";
  EXPECT_TRUE(WaitForMenu(1, 1s));
  // A screenshot is the player's: it goes to the game folder, not the
  // scratch one.
  Xdotool("key Print");
  EXPECT_TRUE(WaitForTitle("saved vuro0001.png", true, 5s)) << Title();
  kill(vuro_, SIGTERM);
  EXPECT_EQ(WaitForExit(30s), 0) << Err();
  EXPECT_NE(Out().find(kFarewell), std::string::npos) << Out();
  // The recording made while watching is the player's: kept, and holding
  // the replay's input alone.
  const std::string watched = vurotest::ReadFile(dir_ / "watched.replay");
  EXPECT_NE(watched.find("press enter 13\n"), std::string::npos) << watched;
  EXPECT_EQ(watched.find("press up"), std::string::npos) << watched;
  EXPECT_FALSE(fs::exists(dir_ / "vuro.his"));
  EXPECT_FALSE(fs::exists(dir_ / "prompt.dump"));
  EXPECT_FALSE(fs::exists(dir_ / "prompt.png"));
  EXPECT_EQ(vurotest::ReadFile(dir_ / "vuro0001.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(fs::is_empty(temporary)) << "the scratch folder is left";
}

// Watched with seeks: VURO_WATCH_FROM past the end stands at the last
// frame; the player's keys seek, step and change the speed, each shown in
// the title as the bar reads it; the copies and their folder go with the
// window.
TEST_F(WindowReplay, AWatchedReplayStartsWhereAskedAndFollowsTheWatchersKeys) {
  vurotest::WriteFile(dir_ / "clear.replay",
                      vurotest::ReadFile(fs::path(VURO_SOURCE_DIR) / "tests/e2e/replays/level-one-clear.replay"));
  const fs::path temporary = dir_.parent_path() / "tmp";
  fs::create_directories(temporary);
  ASSERT_NO_FATAL_FAILURE(StartVuro(
      {{"VURO_INPUT", (dir_ / "clear.replay").string()}, {"VURO_WATCH_FROM", "900"}, {"TMPDIR", temporary.string()}}));
  EXPECT_TRUE(WaitForTitle("replay 0:34.8 / 0:34.8, 1×, paused", true, 30s)) << Title();
  struct Step {
    const char* keys;
    const char* title;
  };
  for (const Step& step :
       {Step{"Home", "replay 0:00.0 / 0:34.8, 1×, paused"}, Step{"5", "replay 0:17.4 / 0:34.8, 1×, paused"},
        Step{"Right", "replay 0:22.4 / 0:34.8, 1×, paused"},
        Step{"comma comma comma comma comma comma comma comma", "replay 0:22.2 / 0:34.8, 1×, paused"},
        Step{"bracketright plus", "replay 0:22.2 / 0:34.8, 4×, paused"},
        Step{"minus minus minus minus", "replay 0:22.2 / 0:34.8, ¼×, paused"},
        Step{"End", "replay 0:34.8 / 0:34.8, ¼×, paused"}}) {
    Xdotool(std::string("key ") + step.keys);
    EXPECT_TRUE(WaitForTitle(step.title, true, 10s)) << step.keys << ": " << Title();
  }
  // A click on the bar's track halfway, then a drag to three quarters.
  const sdl::BarPaint bar = sdl::LayOutBar({0, 0, 960, 720}, {});
  const int y = bar.track.y + bar.track.h / 2;
  Xdotool("mousemove --window " + window_ + " " + std::to_string(bar.track.x + bar.track.w / 2) + " " +
          std::to_string(y) + " click 1");
  // To the pixel: within a tenth of a second here.
  EXPECT_TRUE(WaitForTitle("replay 0:17.", true, 10s)) << Title();
  Xdotool("mousedown 1 mousemove --window " + window_ + " " + std::to_string(bar.track.x + bar.track.w * 3 / 4) + " " +
          std::to_string(y) + " mouseup 1");
  EXPECT_TRUE(WaitForTitle("replay 0:26.", true, 10s)) << Title();
  // Going on from 0:10 at 16x plays to the end, where the game quit.
  Xdotool("key 3 bracketright bracketright bracketright bracketright bracketright bracketright space");
  EXPECT_EQ(WaitForExit(30s), 0) << Title() << Err();
  EXPECT_NE(Out().find(kFarewell), std::string::npos) << Out();
  EXPECT_TRUE(fs::is_empty(temporary)) << "the scratch folder is left";
}

}  // namespace
