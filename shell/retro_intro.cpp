/*
 * Shows the optional text screens chosen by the switches, and nothing when none is set, so the
 * options must be parsed before. The nifty line comes first, in the text mode already active.
 * Either c64 switch then brings the blue 40-column screen, and only -c64 goes on to the typed boot
 * dialogue.
 */
#include "shell/retro_intro.h"

#include <string>

#include "platform/platform.h"
#include "services/event_log.h"
#include "shell/options.h"

namespace {

constexpr uint8_t kBlueOnGrey = 0x17;  // background 1, foreground 7
constexpr uint8_t kBlue = 1;
constexpr int kColumns40 = 40;
constexpr int kRows = 25;
constexpr int kRowBytes40 = 80;

constexpr uint16_t kTypingPauseBase = 200;    // ms
constexpr uint16_t kTypingPauseSpread = 300;  // ms, so 200..499
constexpr uint16_t kPauseAfterLoad = 2500;    // ms
constexpr uint16_t kPauseAfterRun = 2000;     // ms

void EndLine() { ConsoleWrite("", true); }

void NiftyLine() {
  EndLine();
  ConsoleWrite("   pr\x94\x94t!", true);  // code page 437: o with diaeresis
  EndLine();
}

void BlueDisplay() {
  SetVideoMode(kTextMode40);
  uint8_t* page = TextPage();
  // A text cell is a character byte and an attribute byte; + 1 picks the attribute, so row 2,
  // column 3 is byte 2 * 80 + 3 * 2 + 1 = 167.
  for (int column = 0; column < kColumns40; ++column)
    for (int row = 0; row < kRows; ++row) page[row * kRowBytes40 + column * 2 + 1] = kBlueOnGrey;
  TextBackground(kBlue);
}

void BootScreen() {
  LogLine("[init] c64 emulation.");
  ConsoleWrite("SYSTEM READY.", true);
  ConsoleWrite(std::to_string(FreeMemory()) + " BYTES MEMORY.", true);
  EndLine();
  TypeSlowly("LOAD VURO");
  EndLine();
  Delay(kPauseAfterLoad);
  ConsoleWrite("READY", true);
  EndLine();
  TypeSlowly("RUN");
  EndLine();
  Delay(kPauseAfterRun);
  EndLine();
}

}  // namespace

// Blocks while it types: the nine characters of "LOAD VURO" take 1.8 to about 4.5 seconds.
void TypeSlowly(std::string_view text) {
  for (char c : text) {
    ConsoleWrite(std::string_view(&c, 1), false);
    Delay(static_cast<uint16_t>(Random(kTypingPauseSpread) + kTypingPauseBase));
  }
}

void ShowDisplayOptions() {
  const OptionFlags& options = Options();
  if (options.nifty) NiftyLine();
  if (options.c64 || options.c64f) BlueDisplay();
  if (options.c64) BootScreen();
}
