#include "shell/program.h"

#include <string>

#include "animation/animation.h"
#include "game/level.h"
#include "game/menu.h"
#include "graphics/frame_buffer.h"
#include "platform/platform.h"
#include "records/hiscore_entry.h"
#include "records/hiscore_table.h"
#include "records/savegame.h"
#include "services/event_log.h"
#include "shell/startup.h"
#include "shell/system_detection.h"

namespace {

constexpr uint8_t kExitFatal = 1;

// ShutDown may be entered a second time, from the close handler, when a
// close request is noticed inside one of its steps; the platform then ends
// the program after the handler. The second entry carries on from the step
// that was interrupted. The platform notices a request before an operation
// does anything, so a step can simply run again, except a release, which
// may have given back part of its blocks: it is never run twice.
enum class Rerun { kAllowed, kNever };
int shutDownStepsDone = 0;
int shutDownStepsBegun = 0;

template <typename Action>
void ShutDownStep(int step, Rerun rerun, Action action) {
  if (shutDownStepsDone >= step) return;
  if (rerun == Rerun::kNever && shutDownStepsBegun >= step) return;
  shutDownStepsBegun = step;
  action();
  shutDownStepsDone = step;
}

void ShutDownOnClose() {
  EnterUnfinishedSignature();
  ShutDown();
}

}  // namespace

[[noreturn]] void FatalError(std::string_view message) {
  ConsoleWrite("", true);
  ConsoleWrite("error : " + std::string(message), true);
  LogLine("[error] " + std::string(message));
  ConsoleWrite("", true);
  ConsoleWrite("press normal button...", false);
  ReadKey();
  SetVideoMode(kTextMode80);
  Halt(kExitFatal);
}

void ShutDown() {
  ShutDownStep(1, Rerun::kAllowed, [] {
    SetVideoMode(kTextMode80);
    LogLine("[shut] 80x25 resolution set.");
  });
  ShutDownStep(2, Rerun::kNever, [] { ReleasePictureBuffers(); });
  ShutDownStep(3, Rerun::kAllowed, [] { LogLine("[shut] memory deallocated."); });
  ShutDownStep(4, Rerun::kNever, [] {
    for (int k = 1; k <= LoadedAnimationCount(); ++k) FreeAnimation(Animation(k));
  });
  ShutDownStep(5, Rerun::kAllowed, [] { LogLine("[shut] animations unloaded."); });
  ShutDownStep(6, Rerun::kAllowed, [] {
    SaveHiscores(kHiscoreFileName, TableLeft::kScrambled);
    LogLine("[shut] hiscores saved.");
  });
  ShutDownStep(7, Rerun::kAllowed, [] {
    TextBackground(0);
    LogClose();
  });
  ShutDownStep(8, Rerun::kAllowed, [] {
    ConsoleWrite(std::string("tnx for playing ") + std::string(kTitle) + std::string(kVersion), true);
  });
}

void InstallCloseHandler() { SetCloseHandler(&ShutDownOnClose); }

void ProgramEntry() {
  // The platform's console needs no set-up of its own beyond the machine's.
  DetermineBaseProcessorClass();
  InitHiscoreTable();
  StartUp();
  while (RunMenu() == kMenuStart) {
    PlayGame();
    ShowHiscores();
    SaveGame();
  }
  ShutDown();
  Halt(0);
}
