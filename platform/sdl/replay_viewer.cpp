#include "platform/sdl/replay_viewer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "platform/sdl/real_time.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/watch_controls.h"

namespace sdl {

namespace {

constexpr uint8_t kExitSoftware = 70;
// A headless run whose input is over while the program waits for more.
constexpr int kInputExhausted = 124;
constexpr int64_t kFarFutureNs = int64_t{1} << 62;
constexpr uint8_t kPageDown = 0x51;

// The program's true end, which a run finds by going there: after the
// replay's last input the game goes on until it ends or waits for input
// that cannot come. False when the watcher failed.
bool LearnTheEnd(watch::Watcher& watcher, WatchControls& controls, machine::ScreenState& screen, std::string& error) {
  if (watcher.EndNs() >= 0) return true;
  int64_t shown = 0;
  if (!watcher.ScreenAt(kFarFutureNs, screen, shown, error)) return false;
  if (watcher.EndNs() >= 0) controls.lengthNs = watcher.EndNs();
  return true;
}

[[noreturn]] void Fail(watch::Watcher& watcher, const std::string& error) {
  std::fprintf(stderr, "vuro: VURO_INPUT: %s\n", error.c_str());
  watcher.Stop();
  Halt(kExitSoftware);
}

}  // namespace

void WatchReplay(watch::Watcher& watcher, int64_t lengthNs, int64_t fromNs) {
  WatchControls controls;
  controls.lengthNs = lengthNs;
  machine::ScreenState screen;
  std::string error;
  if (fromNs >= lengthNs && !LearnTheEnd(watcher, controls, screen, error)) Fail(watcher, error);
  controls.SeekTo(fromNs);
  // A start at the end stands there, as the end does.
  controls.paused = controls.positionNs >= controls.lengthNs;
  int64_t last = RealNow();
  for (;;) {
    const int64_t now = RealNow();
    controls.levelStarts = watcher.Marks(false);
    bool playedToTheEnd = controls.Advance(now - last);
    last = now;
    if (controls.positionNs >= controls.lengthNs && watcher.EndNs() < 0) {
      const int64_t before = controls.lengthNs;
      if (!LearnTheEnd(watcher, controls, screen, error)) Fail(watcher, error);
      // The game went on after the last input: so does the watching.
      if (playedToTheEnd && controls.lengthNs > before) playedToTheEnd = controls.paused = false;
    }
    int64_t shown = 0;
    if (!watcher.ScreenAt(controls.positionNs, screen, shown, error)) Fail(watcher, error);
    ShowWatchedScreen(screen, WatchLine(controls), BarOf(controls, watcher.Marks(true)));
    // Played to where the program ended by itself (not waiting for input
    // the replay no longer gives): it ends here too, as it did.
    const int status = watcher.EndStatus();
    if (playedToTheEnd && status >= 0 && status != kInputExhausted && controls.positionNs >= watcher.EndNs()) {
      const std::string console = watcher.EndConsole();
      std::fwrite(console.data(), 1, console.size(), stdout);
      watcher.Stop();
      Halt(static_cast<uint8_t>(status));
    }
    std::vector<machine::InputEvent> presses;
    double seekTo = -1;
    if (TakeWatchKeys(now + machine::kVgaFrameNs, presses, seekTo)) {
      watcher.Stop();
      Halt(0);
    }
    if (seekTo >= 0) controls.SeekTo(static_cast<int64_t>(seekTo * static_cast<double>(controls.lengthNs)));
    for (const machine::InputEvent& press : presses) {
      controls.levelStarts = watcher.Marks(false);
      // The next level may lie where no run has been yet: one goes to the
      // end once, and marks them all.
      if (press.scanCode == kPageDown && press.charCode == 0 &&
          std::none_of(controls.levelStarts.begin(), controls.levelStarts.end(),
                       [&](int64_t start) { return start > controls.positionNs; })) {
        if (!LearnTheEnd(watcher, controls, screen, error)) Fail(watcher, error);
        controls.levelStarts = watcher.Marks(false);
      }
      controls.Key(press.scanCode, press.charCode);
    }
  }
}

}  // namespace sdl
