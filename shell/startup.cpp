/*
 * Takes the program from the text console to the graphics screen in one straight run. StartUp
 * tests the machine and its data files, has the buffers allocated, decodes pictures and animations
 * into memory, reads the hiscores and changes the video mode after a key press. A missing
 * requirement ends the run through FatalError, while unfavourable surroundings only print and log
 * a warning. The order carries weight: buffers come before the pictures decoded into them, and the
 * finished backdrop is copied to the work buffer last. Two file-level values record how many
 * animations loaded and whether the hiscores were read.
 */
#include "shell/startup.h"

#include <string>

#include "animation/animation.h"
#include "board/core/data_files.h"
#include "game/game_state.h"
#include "graphics/frame_buffer.h"
#include "graphics/palette_effects.h"
#include "graphics/pcx.h"
#include "platform/platform.h"
#include "records/hiscore_table.h"
#include "services/event_log.h"
#include "services/number_text.h"
#include "shell/options.h"
#include "shell/program.h"
#include "shell/retro_intro.h"
#include "shell/system_detection.h"

namespace {

constexpr std::string_view kAnimationFileNames[kAnimationCount] = {"torus1.mif", "torus2.mif",   "ao!.mif",
                                                                   "lamp.mif",   "question.mif", "face.mif",
                                                                   "orbit.mif",  "duck.mif"};

constexpr std::string_view kLogFile = "vuro.log";
constexpr std::string_view kGunPicture = "gun2.pcx";
constexpr std::string_view kBackdropPicture = "tausta.pcx";
// Where vuro-assets lays the palette (the board's page reads it there too).
using board::kPaletteEnd;
using board::kPaletteFile;

// In bytes, compared with FreeMemory before the picture buffers and animation frames take their
// share.
constexpr uint32_t kMemoryNeeded = 200000;
// ProcessorClass gives 0 for an 8086, 1 for a 286 and 3 for a 386, so a limit of 2 refuses the
// first two.
constexpr uint8_t kFirst386Class = 2;
// A 386 (class 3) falls below this and is warned about, but still plays.
constexpr uint8_t kFirstFastClass = 4;

constexpr int kGunColumn = 243;
constexpr int kGunRow = 20;

constexpr int16_t kMouseXMin = 14, kMouseXMax = 622;  // half pixels: columns 7..311
// Rows are whole pixels, unlike the doubled columns.
constexpr int16_t kMouseYMin = 40, kMouseYMax = 195;

// Records 1 up to this number are loaded, with no gap between them.
uint8_t loadedAnimations = 0;
bool hiscoresRead = false;

void Write(std::string_view text) { ConsoleWrite(text, false); }
void WriteLine(std::string_view text) { ConsoleWrite(text, true); }
void EndLine() { ConsoleWrite("", true); }

void SetInitialGameValues() {
  SetCrosshairShape(1);
  GameState& game = Game();
  game.score = 0;
  game.gun = 1;
  game.shotTick = 0;
  game.level = 1;
}

void Banner() {
  WriteLine(std::string(kTitle) + std::string(kVersion));
  WriteLine("a shooting gallery for the pc");
  EndLine();
}

// The caller's progress text still stands on an open line, so that line is ended before the
// warning is printed.
void Warning(std::string_view first, std::string_view second, bool emptyLine, std::string_view logText) {
  EndLine();
  WriteLine(first);
  WriteLine(second);
  if (emptyLine) EndLine();
  LogLine(logText);
}

void CheckSystem() {
  Write("checking system...");
  if (FreeMemory() < kMemoryNeeded) FatalError("not enough memory.");
  if (!MouseReset()) FatalError("mouse not found.");
  if (!VgaPresent()) FatalError("vga not detected.");
  if (WindowsRunning())
    Warning("windows detected. if you find problems,", "try to run vuro under MS-DOS mode.", true,
            "!!! [init] windows detected.");
  if (Os2Running())
    Warning("os/2 detected. if you find problems,", "try to run vuro under MS-DOS.", true, "!!! [init] os/2 detected.");
  if (ProcessorClass() < kFirst386Class) FatalError("386 cpu not found.");
  if (ProcessorClass() < kFirstFastClass)
    Warning("vuro isn't very playable as shit", "cpu as you have.", false, "!!! [init] slow computer detected.");
  WriteLine("done.");
  LogLine("[init] system checked.");
}

void CheckFiles() {
  Write("checking files.");
  for (std::string_view picture : {kGunPicture, kBackdropPicture}) {
    if (!ReadableFileExists(picture)) FatalError(std::string(picture) + " not found.");
    Write(".");
  }
  for (int n = 1; n <= kAnimationCount; ++n)
    if (!ReadableFileExists(AnimationFileName(n))) FatalError(std::string(AnimationFileName(n)) + " not found.");
  WriteLine(".ok.");
  LogLine("[init] files checked.");
}

void LoadPictures() {
  Write("loading images.");
  LoadPcx(kGunPicture, 0, GunPictureBuffer(), kGunPictureBytes);
  LoadPcx(kBackdropPicture, 0, BackgroundBuffer().pixels, kScreenBytes);
  uint8_t* backdrop = BackgroundBuffer().pixels;
  // Mirrors every colour index, 0 becoming 255 and 250 becoming 5. This has to precede the gun,
  // whose pixels keep their own indexes.
  for (uint32_t i = 0; i < kScreenBytes; ++i) backdrop[i] = static_cast<uint8_t>(255 - backdrop[i]);
  Write(".");
  const uint8_t* gun = GunPictureBuffer();
  for (int y = 0; y < kGunHeight; ++y) {
    for (int x = 0; x < kGunWidth; ++x) {
      const uint8_t pixel = gun[y * kGunWidth + x];
      // Index 0 is the gun's transparent colour and leaves the backdrop showing. The gun's
      // top-left pixel lands at offset 20 * 320 + 243 = 6643.
      if (pixel != 0) backdrop[(kGunRow + y) * kScreenWidth + kGunColumn + x] = pixel;
    }
  }
  WriteLine("ok.");
  LogLine("[init] images loaded.");
}

void LoadAnimations() {
  Write("loading animations.");
  loadedAnimations = 0;
  for (int n = 1; n <= kAnimationCount; ++n) {
    const bool loaded = LoadAnimation(AnimationFileName(n), Animation(n));
    Write(".");
    // The first refused file ends the loading without ending the program: if number 4 is refused,
    // the count stays at 3 and later files are not tried.
    if (!loaded) break;
    loadedAnimations = static_cast<uint8_t>(n);
  }
  WriteLine("allright.");
  WriteLine(std::to_string(FreeMemory()) + " bytes memory left.");
  LogLine("[init] " + NumberToText(loadedAnimations) + " animation(s) loaded.");
}

void ReadHiscores() {
  RemoveStaleSaveFiles();
  // A save also merges what an earlier run had to leave beside the file.
  if (!FileExists(kHiscoreFileName) || HiscoresWaitAside(kHiscoreFileName))
    SaveHiscores(kHiscoreFileName, TableLeft::kScrambled);
  LoadHiscores(kHiscoreFileName);
  LogLine("[init] hiscores readed.");
  // Raised before the close handler goes in, so an installed handler never finds it false.
  hiscoresRead = true;
  // From here on ShutDown has everything it releases and saves.
  InstallCloseHandler();
}

void WaitForKey() {
  EndLine();
  Write("press a key to proceed...");
  ReadKey();
  WriteLine("oukei!@");
}

void EnterGraphics() {
  FadeToBlack();
  SetVideoMode(kGraphicsMode);
  LogLine("[init] 320x200 resolution set.");
  ClearBuffer(DisplayPage());
  // The work buffer starts as the composed backdrop, gun included.
  CopyBuffer(BackgroundBuffer(), WorkBuffer());
  LoadPalette(kPaletteFile, kPaletteEnd);
  LogLine("[init] palette loaded.");
  MouseSetRange(kMouseXMin, kMouseYMin, kMouseXMax, kMouseYMax);
  LogLine("[init] mouse coords set.");
}

}  // namespace

std::string_view AnimationFileName(int number) {
  // Numbers outside 1..8 give an empty name instead of reading beside the table.
  if (number < 1 || number > kAnimationCount) return {};
  return kAnimationFileNames[number - 1];
}

uint8_t LoadedAnimationCount() { return loadedAnimations; }

bool HiscoresRead() { return hiscoresRead; }

void StartUp() {
  ParseOptions();
  LogOpen(kLogFile);
  SetInitialGameValues();
  ShowDisplayOptions();
  Banner();
  CheckSystem();
  CheckFiles();
  AllocatePictureBuffers();
  LogLine("[init] memory allocated.");
  LoadPictures();
  LoadAnimations();
  ReadHiscores();
  WaitForKey();
  EnterGraphics();
}
