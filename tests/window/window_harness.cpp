/*
 * Runs the game in a real window on a private X server and lets tests drive it with typed keys and
 * judge it by screenshots, output and window title. Control goes from the virtual display to the
 * spawned game, then to the id of its window, which the later key, shot and title calls rely on.
 * Shots are read back in the game's 320x200 coordinates and compared with the palette loaded
 * during set-up. Since the game runs on its own time, the waiting methods poll until a state shows
 * or a limit passes. Shell tools do the X work, so their exit status and output decide success.
 */
#include "tests/window/window_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/machine/video/notice_layer.h"
#include "platform/sdl/scaling.h"
#include "tests/support/data_formats.h"
#include "tests/support/run_vuro.h"

namespace windowtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Options already in the environment are kept and the new one goes last, where it overrides an
// earlier setting of the same name: "a=1" becomes "a=1:detect_leaks=0".
std::pair<std::string, std::string> NoLeakCheckOfTheHostLibraries() {
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string value = options == nullptr ? "" : options;
  if (!value.empty()) value += ":";
  return {"ASAN_OPTIONS", value + "detect_leaks=0"};
}

// Nothing is returned when the command cannot start or exits non-zero, while a success without
// output gives an empty string. For a pipeline the shell reports the last command's status, so a
// failure further left shows only as missing output.
std::optional<std::string> Capture(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  return pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// The pattern sits in single quotes in a shell command, so it must not contain one. Because head
// ends the pipeline, a search that times out still counts as a success with empty output, hence
// the second test below. The deadline is checked between searches of up to 10 s, so the call can
// outlast 30 s.
std::string FindWindow(const std::string& display, const std::string& pattern) {
  const auto deadline = Clock::now() + 30s;
  do {
    const auto found = Capture("DISPLAY=" + display + " timeout 10 xdotool search --sync --name '" + pattern +
                               "' 2>/dev/null | head -1");
    if (found && !found->empty()) return found->substr(0, found->find('\n'));
  } while (Clock::now() < deadline);
  return "";
}

// Returns the child's pid, or -1 when the fork fails. The child never returns from here: it
// becomes the program or exits with 250 when its files or directory cannot be set up, or 251 when
// the program cannot be executed.
pid_t Spawn(const std::vector<std::string>& argv, const Environment& env, const fs::path& dir, const fs::path& out,
            const fs::path& err, int keepFd) {
  // Emptied before the child runs: a wait for its output must not find
  // the previous run's.
  fs::remove(out);
  fs::remove(err);
  pid_t pid = fork();
  if (pid != 0) return pid;
  for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
  int in = open("/dev/null", O_RDONLY);
  // Both output files are opened before the chdir, so relative paths still refer to the caller's
  // directory.
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || o < 0 || e < 0 || chdir(dir.c_str()) != 0) _exit(250);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  // Descriptors inherited from the test, and the three just duplicated, must not leak into the
  // program: a pipe end held open there would keep its reader from seeing the end. A keepFd below
  // 3 spares nothing further.
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) close(fd);
  std::vector<char*> args;
  // execvp wants writable char pointers ending in a null, so they point into a copy that must stay
  // alive until the call.
  std::vector<std::string> copy = argv;
  for (auto& arg : copy) args.push_back(arg.data());
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(251);
}

// The server picks a free display number itself and writes it to the pipe, which also tells that
// it is ready for clients. The pid is kept even when this fails, so the destructor still ends the
// process.
bool VirtualDisplay::Start(const fs::path& logDir) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  // -noreset: a server that resets as its last client goes refuses the
  // next one for a while, and a test's clients come and go in turns.
  pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                "-noreset"},
               {}, logDir, logDir / "xvfb.out", logDir / "xvfb.err", fds[1]);
  // The parent's copy of the write end has to go first; otherwise the read below would wait
  // forever if the server died without writing a number.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return false;
  name_ = ":" + number;
  return true;
}

// The guard matters beyond tidiness: kill with -1, the result of a failed fork, would signal every
// process the user may signal.
VirtualDisplay::~VirtualDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// Missing tools or a display that will not start skip the test, whereas a face.mif too short to
// hold the palette fails it.
void WindowRun::SetUp() {
  for (const char* tool : {"Xvfb", "xdotool", "import"})
    if (!Capture(std::string("command -v ") + tool + " >/dev/null")) GTEST_SKIP() << tool << " is not installed";
  dir_ = vurotest::GameDirectory("window");
  if (!display_.Start(dir_.parent_path())) GTEST_SKIP() << "Xvfb cannot start";
  const std::string face = vurotest::ReadFile(dir_ / "face.mif");
  ASSERT_GE(face.size(), kPaletteStart + 768);
  for (int i = 0; i < 256; ++i) {
    auto shown = [&](int k) {
      // The byte is cut to the 6 bits of a VGA component and widened again, to match what the
      // window shows: 128 gives 32, then 129.5, rounded to 130. The cast comes first because char
      // may be signed.
      const int component = static_cast<uint8_t>(face[kPaletteStart + 3 * i + k]) / 4;
      return static_cast<uint8_t>(std::lround(component * 255.0 / 63.0));
    };
    palette_[i] = {shown(0), shown(1), shown(2)};
  }
}

// WaitForExit sets the pid to -1 once it has reaped the game, so a pid the system may have reused
// is not killed here.
void WindowRun::TearDown() {
  if (vuro_ > 0) {
    kill(vuro_, SIGKILL);
    waitpid(vuro_, nullptr, 0);
  }
}

std::string WindowRun::Out() const { return vurotest::ReadFile(dir_.parent_path() / "window.stdout"); }
std::string WindowRun::Err() const { return vurotest::ReadFile(dir_.parent_path() / "window.stderr"); }

void WindowRun::StartVuro(const Environment& extra, const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> env{{"DISPLAY", display_.Name()},
                                                       {"SDL_VIDEODRIVER", "x11"},
                                                       {"VURO_VIDEO", "sdl"},
                                                       {"VURO_SCALE", "nearest"},
                                                       {"VURO_CLOCK", "1998-03-05 12:00:00"},
                                                       NoLeakCheckOfTheHostLibraries()};
  // Spawn sets the variables in order and overwrites, so a test's own values win over the defaults
  // above.
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<std::string> argv{binary_};
  argv.insert(argv.end(), args.begin(), args.end());
  vuro_ = Spawn(argv, env, dir_, dir_.parent_path() / "window.stdout", dir_.parent_path() / "window.stderr", keepFd_);
  window_ = FindWindow(display_.Name(), "^vuro taplimo!");
  ASSERT_FALSE(window_.empty()) << "no window appeared; stderr: " << Err();
  // Keys are later typed without naming a window, so they reach whichever one has the focus.
  Xdotool("windowfocus --sync " + window_);
}

// A failed assertion leaves only this helper; the caller carries on unless it checks for the
// failure.
void WindowRun::Xdotool(const std::string& arguments) {
  ASSERT_TRUE(Capture("DISPLAY=" + display_.Name() + " xdotool " + arguments)) << arguments;
}

std::optional<Screenshot> WindowRun::Shoot() {
  const auto ppm = Capture("DISPLAY=" + display_.Name() + " timeout 20 import -window " + window_ +
                           " -depth 8 ppm:- 2>/dev/null");
  if (!ppm) return std::nullopt;
  Screenshot shot;
  int maxValue = 0, consumed = 0;
  if (std::sscanf(ppm->c_str(), "P6 %d %d %d%n", &shot.width, &shot.height, &maxValue, &consumed) != 3 ||
      maxValue != 255)
    return std::nullopt;
  // The count stops right after the maximum value, and exactly one whitespace byte separates it
  // from the pixels. With "P6\n640 400\n255\n" it is 14, so the pixels start at 15.
  const size_t start = static_cast<size_t>(consumed) + 1;
  const size_t bytes = 3 * static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height);
  if (ppm->size() < start + bytes) return std::nullopt;
  shot.rgb.assign(ppm->begin() + static_cast<ptrdiff_t>(start), ppm->begin() + static_cast<ptrdiff_t>(start + bytes));
  return shot;
}

// Samples the centre of a game pixel, away from scaled edges. In a box 960 wide each pixel covers
// 3: x = 10 gives 21 * 960 / 640 = 31, the middle of 30..32.
Colour WindowRun::Pixel(const Screenshot& shot, int x, int y) {
  const sdl::Rect box = sdl::Letterbox(shot.width, shot.height);
  return shot.At(box.x + (2 * x + 1) * box.w / 640, box.y + (2 * y + 1) * box.h / 400);
}

// Gives a bitmap of 5 rows by 24 columns, row by row, so two shots can be compared for a changed
// number without reading its digits.
std::vector<bool> WindowRun::PanelNumber(const Screenshot& shot, int x, int y) const {
  std::vector<bool> set;
  for (int row = y; row < y + 5; ++row)
    for (int column = x - 2; column < x + 22; ++column) set.push_back(Pixel(shot, column, row) == palette_[240]);
  return set;
}

// Two signs are needed together: the score and targets left are blank, and more than 20 pixels in
// the middle of the screen are white.
bool WindowRun::ShowsPause(const Screenshot& shot) const {
  const auto lit = [](const std::vector<bool>& set) { return std::count(set.begin(), set.end(), true); };
  if (lit(Score(shot)) != 0 || lit(TargetsLeft(shot)) != 0) return false;
  int white = 0;
  for (int y = 80; y < 120; ++y)
    for (int x = 100; x < 220; ++x)
      if (Pixel(shot, x, y) == Colour{255, 255, 255}) ++white;
  return white > 20;
}

bool WindowRun::WaitForPauseShown(bool shown, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // A failed shot counts as neither state, so waiting for the pause to vanish cannot succeed for
    // want of a picture.
    if (const auto shot = Shoot(); shot && ShowsPause(*shot) == shown) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Works in window pixels, since the notice is laid out for the letterboxed box and not in game
// pixels. Every dot must be pure white, and a text that yields no dots is never shown.
bool WindowRun::ShowsNotice(const Screenshot& shot, const std::string& text) {
  const sdl::Rect box = sdl::Letterbox(shot.width, shot.height);
  const machine::NoticeDrawing drawing = machine::LayOutNotice(text, {box.x, box.y, box.w, box.h});
  std::vector<bool> lit(static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height));
  for (const machine::NoticeRect& dot : drawing.dots)
    for (int y = dot.y; y < dot.y + dot.h; ++y)
      for (int x = dot.x; x < dot.x + dot.w; ++x) {
        if (!(shot.At(x, y) == Colour{255, 255, 255})) return false;
        lit[static_cast<size_t>(y) * static_cast<size_t>(shot.width) + static_cast<size_t>(x)] = true;
      }
  // Full brightness after dimming is the ceiling for the rest of the box; anything brighter
  // between the dots means the notice is not there.
  constexpr uint8_t kDim = machine::DimmedComponent(255);
  for (int y = drawing.box.y; y < drawing.box.y + drawing.box.h; ++y)
    for (int x = drawing.box.x; x < drawing.box.x + drawing.box.w; ++x) {
      const Colour c = shot.At(x, y);
      if (!lit[static_cast<size_t>(y) * static_cast<size_t>(shot.width) + static_cast<size_t>(x)] &&
          (c.r > kDim || c.g > kDim || c.b > kDim))
        return false;
    }
  return !drawing.dots.empty();
}

bool WindowRun::WaitForNotice(const std::string& text, bool shown, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (const auto shot = Shoot(); shot && ShowsNotice(*shot, text) == shown) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Returns each position where all the cells have the colour; overlapping matches are all listed.
// The scanned range is that of the crosshair centres in the readability test, 7..311 by 40..195,
// less 4.
std::vector<std::pair<int, int>> WindowRun::Crosshairs(const Screenshot& shot, int colour) const {
  std::vector<std::pair<int, int>> found;
  for (int y = 36; y <= 191; ++y)
    for (int x = 3; x <= 307; ++x) {
      bool all = true;
      for (const auto& [dx, dy] : kCrosshairCells) all = all && Pixel(shot, x + dx, y + dy) == palette_[colour];
      if (all) found.emplace_back(x, y);
    }
  return found;
}

// Items count from 1 and are 8 rows apart, of which 5 are examined: item 1 covers rows 108..112.
int WindowRun::CountInItem(const Screenshot& shot, int item, int index) const {
  int count = 0;
  for (int y = 100 + 8 * item; y < 105 + 8 * item; ++y)
    for (int x = 30; x < 100; ++x)
      if (Pixel(shot, x, y) == palette_[index]) ++count;
  return count;
}

bool WindowRun::WaitForMenu(int selected, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (const auto shot = Shoot()) {
      bool ok = true;
      for (int item = 1; item <= 4; ++item) {
        const bool highlighted = CountInItem(*shot, item, 15) > 0;
        // All four items must fit in the same shot. Asking for colour 1 in the unselected ones
        // rejects a menu of which only the selected row is drawn.
        ok = ok && highlighted == (item == selected) && (item == selected || CountInItem(*shot, item, 1) > 0);
      }
      if (ok) return true;
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Searches everything printed since the start, so text from before the call satisfies it at once.
bool WindowRun::WaitForOutput(const std::string& text, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (Out().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// -1 stands for both a timeout and an end by signal; only after the latter is the stored pid
// cleared.
int WindowRun::WaitForExit(Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(vuro_, &status, WNOHANG) == vuro_) {
      vuro_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

std::string WindowRun::Title() {
  const auto name = Capture("DISPLAY=" + display_.Name() + " xdotool getwindowname " + window_);
  return name ? name->substr(0, name->find('\n')) : "";
}

// A failed query reads as an empty title, which counts as the text being absent.
bool WindowRun::WaitForTitle(const std::string& text, bool present, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if ((Title().find(text) != std::string::npos) == present) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Tries to move the pointer out of the window and reports whether it ended up anywhere but the
// target.
bool WindowRun::PointerHeld() {
  const auto geometry = Capture("DISPLAY=" + display_.Name() + " xdotool getwindowgeometry --shell " + window_ +
                                " 2>/dev/null");
  int x = 0, y = 0, width = 0, height = 0;
  if (!geometry) return false;
  for (const auto& [key, value] : {std::pair{"X=", &x}, {"Y=", &y}, {"WIDTH=", &width}, {"HEIGHT=", &height}}) {
    // The newline ties each key to the start of a line, and the 1 added below skips it.
    const size_t at = geometry->find(std::string("\n") + key);
    if (at != std::string::npos) *value = std::atoi(geometry->c_str() + at + 1 + std::strlen(key));
  }
  // Xvfb's screen is 1280 x 1024: room below or beside the window.
  const int targetX = x + width + 20 < 1280 ? x + width + 20 : x / 2;
  // With y = 0 and height 600 the target is 620; with y = 300 and height 720 it would be 1040, so
  // 150, above the window, is taken.
  const int targetY = y + height + 20 < 1024 ? y + height + 20 : y / 2;
  const auto where = Capture("DISPLAY=" + display_.Name() + " xdotool mousemove --sync " + std::to_string(targetX) +
                             " " + std::to_string(targetY) + " getmouselocation --shell 2>/dev/null");
  if (!where) return true;  // the move never got there
  return where->find("X=" + std::to_string(targetX) + "\n") == std::string::npos ||
         where->find("Y=" + std::to_string(targetY) + "\n") == std::string::npos;
}

int32_t WindowRun::TimeLeftInTheSavegame() const {
  const std::string save = vurotest::ReadFile(dir_ / "vuro001.sav");
  if (save.size() < 64) return -1;
  return static_cast<int32_t>(formats::Long(save, 50));
}

void WindowRun::ReachMenu(const Environment& extra, const std::vector<std::string>& args) {
  // A fatal failure inside StartVuro would only end that call, so it is checked here before
  // waiting on a game that never came up.
  ASSERT_NO_FATAL_FAILURE(StartVuro(extra, args));
  ASSERT_TRUE(WaitForOutput(kKeyPrompt, 30s)) << Out() << Err();
  Xdotool("key space");
  ASSERT_TRUE(WaitForMenu(1, 30s)) << "the menu did not appear in its colours; stderr: " << Err();
}

// Item 1 must be selected beforehand: the start is recognised by its highlight going away, which
// would seem true at once with another item selected.
void WindowRun::StartLevel() {
  Xdotool("key Return");
  const auto deadline = Clock::now() + 30s;
  bool menuGone = false;
  while (!menuGone && Clock::now() < deadline) {
    const auto shot = Shoot();
    menuGone = shot && CountInItem(*shot, 1, 15) == 0;
    if (!menuGone) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(menuGone) << "the level did not start";
}

void WindowRun::AnswerMessageBox(const std::string& title) {
  // The box has a UTF-8 name only, which xdotool's search does not read.
  std::string box;
  const auto deadline = Clock::now() + 30s;
  while (box.empty() && Clock::now() < deadline) {
    // The title becomes part of an awk regular expression between literal quotes, so special
    // characters in it act as such. The first match's leading column is the window id.
    const auto found = Capture("DISPLAY=" + display_.Name() + " xwininfo -root -tree | awk '/\"" + title +
                               "\"/ { print $1; exit }'");
    if (found) box = found->substr(0, found->find('\n'));
    if (box.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(box.empty()) << "no message box " << title << "; stderr: " << Err();
  Xdotool("windowfocus --sync " + box);
  Xdotool("key Return");  // typed, not sent to the window: SDL ignores sent keys
}

}  // namespace windowtest
