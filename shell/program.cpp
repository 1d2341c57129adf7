#include "shell/program.h"

#include <string>

#include "animation/animation.h"
#include "game/level.h"
#include "game/menu.h"
#include "graphics/frame_buffer.h"
#include "platform/platform.h"
#include "records/hiscore_table.h"
#include "shell/event_log.h"
#include "shell/startup.h"
#include "shell/system_detection.h"

namespace {

constexpr uint8_t kMenuStart = 1;
constexpr uint8_t kExitFatal = 1;
constexpr std::string_view kHiscoreFile = "vuro.his";

// ShutDown may be entered a second time from the close handler while it
// runs (a close noticed inside one of its steps); the second entry goes on
// with the steps not yet begun, so nothing is released or saved twice.
int shutDownStepsBegun = 0;

bool BeginStep(int step) {
  if (shutDownStepsBegun >= step) return false;
  shutDownStepsBegun = step;
  return true;
}

void ShutDownOnClose() { ShutDown(); }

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
  if (BeginStep(1)) {
    SetVideoMode(kTextMode80);
    LogLine("[shut] 80x25 resolution set.");
  }
  if (BeginStep(2)) {
    ReleasePictureBuffers();
    LogLine("[shut] memory deallocated.");
  }
  if (BeginStep(3)) {
    for (int k = 1; k <= LoadedAnimationCount(); ++k) FreeAnimation(Animation(k));
    LogLine("[shut] animations unloaded.");
  }
  if (BeginStep(4)) {
    SaveHiscores(kHiscoreFile);
    LogLine("[shut] hiscores saved.");
  }
  if (BeginStep(5)) {
    TextBackground(0);
    LogClose();
    ConsoleWrite(std::string("tnx for playing ") + std::string(kTitle) + std::string(kVersion),
                 true);
  }
}

void InstallCloseHandler() { SetCloseHandler(&ShutDownOnClose); }

void ProgramEntry() {
  // The platform's console needs no set-up of its own beyond the machine's.
  DetermineBaseProcessorClass();
  InitHiscoreTable();
  StartUp();
  while (RunMenu() == kMenuStart) PlayGame();
  ShutDown();
  Halt(0);
}
