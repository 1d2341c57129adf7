#include "records/hiscore_entry.h"

#include <algorithm>
#include <cstring>

#include "game/game_state.h"
#include "graphics/font.h"
#include "graphics/frame_buffer.h"
#include "platform/platform.h"
#include "records/hiscore_table.h"
#include "services/event_log.h"
#include "services/number_text.h"

namespace {

// The signature being typed: a close before Enter still enters it.
bool signing = false;
int32_t signingScore = 0;
std::string typed;

std::string_view NameText(const CountedName& name) { return std::string_view(name.characters, NameLength(name)); }

bool Accepted(uint8_t code) { return code == ' ' || (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'); }

void DrawSignaturePrompt(const std::string& text) {
  DrawText("YOUR SIGNATURE   " + text, 70, 80, 15, WorkBuffer());
  CopyBuffer(WorkBuffer(), DisplayPage());
  CopyBuffer(BackgroundBuffer(), WorkBuffer());
}

void DrawTableFrame(int16_t nameX, uint8_t highlightRow) {
  const HiscoreTable& table = Hiscores();
  for (int i = 1; i <= kHiscoreEntries; ++i) {
    const int16_t y = static_cast<int16_t>(70 + 6 * i);
    const uint8_t colour = i == highlightRow ? 14 : static_cast<uint8_t>(21 + i);
    DrawTextClipped(NameText(table.names[i - 1]), nameX, y, colour, WorkBuffer());
    DrawText(NumberToText(table.scores[i - 1]), 170, y, colour, WorkBuffer());
  }
  CopyBuffer(WorkBuffer(), DisplayPage());
  CopyBuffer(BackgroundBuffer(), WorkBuffer());
}

// The row of an entry just inserted, in the table as saved: another
// game's entries merged in may have moved it down or off the table. It
// went in below equal scores, so it is the lowest row that matches.
uint8_t RowOf(std::string_view name, int32_t score) {
  const HiscoreTable& table = Hiscores();
  for (int k = kHiscoreEntries; k >= 1; --k)
    if (table.scores[k - 1] == score && NameText(table.names[k - 1]) == name) return static_cast<uint8_t>(k);
  return 0;
}

}  // namespace

uint8_t HiscoreRank(int32_t score) { return HiscoreRankIn(Hiscores(), score); }

bool HiscoreQualifies(int32_t score) { return HiscoreRank(score) != 0; }

void InsertHiscore(std::string_view name, int32_t score) {
  if (HiscoreRank(score) == 0) return;
  InsertHiscoreInto(Hiscores(), name, score);
  NoteUnsavedHiscore(name, score);
}

std::string ReadSignature() {
  std::string& text = typed;
  text.clear();
  TypingWanted(true);
  for (;;) {
    DrawSignaturePrompt(text);
    uint8_t code = ReadKey();
    if (code >= 'a' && code <= 'z') code = static_cast<uint8_t>(code - 'a' + 'A');
    if (code == kEnterKey) break;
    if (Accepted(code)) {
      if (text.size() < kNameCapacity) text.push_back(static_cast<char>(code));
    } else if (code == kBackspaceKey && !text.empty()) {
      text.pop_back();
    }
  }
  TypingWanted(false);
  LogLine("[main] " + text + " get into hiscores.");
  return text;
}

void EnterUnfinishedSignature() {
  if (!signing) return;
  signing = false;
  LogLine("[main] " + typed + " get into hiscores.");
  InsertHiscore(typed, signingScore);
  // Saved by the shut-down that follows; sent as any signature is.
  SignatureEntered(typed, signingScore);
}

void ShowHiscores() {
  const int32_t score = static_cast<int32_t>(static_cast<uint32_t>(Game().score));
  uint8_t highlightRow = 0;
  if (HiscoreQualifies(score)) {
    highlightRow = HiscoreRank(score);
    signing = true;
    signingScore = score;
    const std::string name = ReadSignature();
    signing = false;
    InsertHiscore(name, score);
    // On disk at once: a crash or a power cut later must not take it.
    SaveHiscores(kHiscoreFileName, TableLeft::kPlain);
    SignatureEntered(name, score);
    highlightRow = RowOf(name, score);
  }

  CopyBuffer(BackgroundBuffer(), WorkBuffer());
  // The names slide in from the right edge, one step a frame, as fast as
  // the page copies allow.
  for (int x = kScreenWidth; x >= 200; --x) DrawTableFrame(static_cast<int16_t>(x), highlightRow);

  DrawText("ESC TO DA MENU", 212, 186, 1, DisplayPage());
  while (ReadScanCode() != kEscScanCode) {
  }
  LogLine("[main] hiscores showed.");
}
