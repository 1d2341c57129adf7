#include "records/hiscore_entry.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/game_state.h"
#include "graphics/frame_buffer.h"
#include "platform/machine/machine.h"
#include "records/hiscore_table.h"
#include "tests/records/records_fixture.h"

namespace {

void SetEntry(int k, std::string_view name, int32_t score) {
  CountedName& entry = Hiscores().names[k - 1];
  entry.length = static_cast<uint8_t>(name.size());
  std::memcpy(entry.characters, name.data(), name.size());
  Hiscores().scores[k - 1] = score;
}

// By value: gtest binds references, and the packed scores are unaligned.
int32_t Score(int k) { return Hiscores().scores[k - 1]; }

std::string Name(int k) {
  const CountedName& entry = Hiscores().names[k - 1];
  return std::string(entry.characters, entry.length);
}

// Entries "N1".."N10" with scores 1000, 900, ..., 100.
void StepTable() {
  for (int k = 1; k <= 10; ++k) SetEntry(k, "N" + std::to_string(k), 1100 - 100 * k);
}

class HiscoreEntry : public recordstest::InFreshFolder {
 protected:
  void SetUp() override {
    InFreshFolder::SetUp();
    vurotest::StartMachine();
    InitHiscoreTable();
  }
};

struct RankCase {
  const char* what;
  std::vector<int32_t> scores;  // entries 1..10
  int32_t score;
  uint8_t rank;
};

TEST_F(HiscoreEntry, QualifyAndRankCompareEntriesOneToNineStrictly) {
  const RankCase cases[] = {
      {"fresh table, 0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"fresh table, 1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 1},
      {"beats only the tenth", {900, 800, 700, 600, 500, 400, 300, 200, 100, 5}, 50, 0},
      {"tie with row 3", {500, 400, 300, 200, 100, 90, 80, 70, 60, 50}, 300, 4},
      {"beats the ninth", {900, 800, 700, 600, 500, 400, 300, 200, 100, 5}, 101, 9},
      {"negative scores of a damaged file", {-5, -6, -7, -8, -9, -10, -11, -12, -13, -14}, 0, 1},
      {"the widest game score", {65534, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 65535, 1},
  };
  for (const RankCase& c : cases) {
    for (int k = 1; k <= 10; ++k) Hiscores().scores[k - 1] = c.scores[k - 1];
    EXPECT_EQ(HiscoreRank(c.score), c.rank) << c.what;
    EXPECT_EQ(HiscoreQualifies(c.score), c.rank != 0) << c.what;
  }
}

struct InsertCase {
  int32_t score;
  std::vector<std::string> names;
  std::vector<int32_t> scores;
};

TEST_F(HiscoreEntry, InsertionPushesTheRowsBelowDownAndDropsTheTenth) {
  const InsertCase cases[] = {
      {1500,
       {"NEW", "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9"},
       {1500, 1000, 900, 800, 700, 600, 500, 400, 300, 200}},
      {650,
       {"N1", "N2", "N3", "N4", "NEW", "N5", "N6", "N7", "N8", "N9"},
       {1000, 900, 800, 700, 650, 600, 500, 400, 300, 200}},
      {250,
       {"N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "NEW", "N9"},
       {1000, 900, 800, 700, 600, 500, 400, 300, 250, 200}},
  };
  for (const InsertCase& c : cases) {
    StepTable();
    InsertHiscore("NEW", c.score);
    for (int k = 1; k <= 10; ++k) {
      EXPECT_EQ(Name(k), c.names[k - 1]) << "score " << c.score << ", row " << k;
      EXPECT_EQ(Score(k), c.scores[k - 1]) << "score " << c.score << ", row " << k;
    }
  }
}

TEST_F(HiscoreEntry, InsertionThatQualifiesNowhereChangesNothing) {
  StepTable();
  Hiscores().scores[9] = 5;
  const HiscoreTable before = Hiscores();
  InsertHiscore("NEW", 150);
  EXPECT_EQ(std::memcmp(&before, &Hiscores(), sizeof(HiscoreTable)), 0);
}

TEST_F(HiscoreEntry, NamesAreCutToTwelveCharacters) {
  InsertHiscore("ABCDEFGHIJKLMNOP", 10);
  EXPECT_EQ(Name(1), "ABCDEFGHIJKL");
  // A damaged length byte moves down as the first 12 characters.
  Hiscores().names[0].length = 200;
  InsertHiscore("X", 20);
  EXPECT_EQ(Name(2), "ABCDEFGHIJKL");
}

// ------------------------------------------------------------ the signature

class Signature : public recordstest::InFreshFolder {};

struct SignatureCase {
  const char* what;
  const char* script;
  const char* signature;
};

TEST_F(Signature, AcceptsSpaceDigitsAndCapitalsUpToTwelve) {
  const SignatureCase cases[] = {
      {"Enter first", "key enter\n", ""},
      {"thirteen letters", "type ABCDEFGHIJKLM\nkey enter\n", "ABCDEFGHIJKL"},
      {"backspace, then one more", "type ABCDEFGHIJKLM\nkey backspace\ntype Z\nkey enter\n", "ABCDEFGHIJKZ"},
      {"backspace on nothing", "key backspace\ntype A\nkey enter\n", "A"},
      {"lower case", "type abc xyz09\nkey enter\n", "ABC XYZ09"},
      {"punctuation and Esc", "type A.,-!:@[B\nkey esc\nkey tab\nkey enter\n", "AB"},
      {"extended keys give their scan codes", "key left\nkey up\nkey f7\nkey enter\n", "KHA"},
  };
  for (const SignatureCase& c : cases) {
    StartGraphics(c.script);
    EXPECT_EQ(ReadSignature(), c.signature) << c.what;
  }
}

TEST_F(Signature, PromptIsRedrawnAfterEveryKeyOverAFreshBackground) {
  StartGraphics("type AB\nkey enter\n");
  std::memset(BackgroundBuffer().pixels, 3, kScreenBytes);
  EXPECT_EQ(ReadSignature(), "AB");
  const FrameBuffer& display = DisplayPage();
  // "A" is character 18 of "YOUR SIGNATURE   AB": columns 174..178 from
  // (70, 80); its top row is .###.
  for (int column = 174; column <= 178; ++column)
    EXPECT_EQ(display.pixels[81 * 320 + column], column == 174 || column == 178 ? 3 : 15) << column;
  // The first pass drew over the work buffer as the game left it (zeros),
  // the later ones over the background; the work buffer is the background.
  EXPECT_EQ(display.pixels[0], 3);
  EXPECT_EQ(std::memcmp(WorkBuffer().pixels, BackgroundBuffer().pixels, kScreenBytes), 0);
}

// A host without a keyboard of its own brings one up for the signature
// alone: it is told before the first key is read and after Enter.
TEST_F(Signature, TheHostIsToldWhileTheSignatureIsTyped) {
  class TypingHost final : public machine::Backend {
   public:
    void AdvanceTo(int64_t ns, machine::WaitKind) override { machine::SetNow(ns); }
    void Poll() override { machine::SetNow(machine::Now() + 10000); }
    void WaitForKey() override {
      steps.push_back("key");
      machine::KeyPress(keys.front().first, keys.front().second);
      keys.erase(keys.begin());
    }
    void TypingWanted(bool wanted) override { steps.push_back(wanted ? "wanted" : "done"); }
    std::vector<std::pair<uint8_t, uint8_t>> keys = {{0x1E, 'a'}, {0x1C, 13}};
    std::vector<std::string> steps;
  } host;
  machine::Reset(machine::Settings{}, &host);
  SetVideoMode(kGraphicsMode);
  AllocatePictureBuffers();
  EXPECT_EQ(ReadSignature(), "A");
  EXPECT_EQ(host.steps, (std::vector<std::string>{"wanted", "key", "key", "done"}));
  machine::Reset(machine::Settings{}, nullptr);
}

// ---------------------------------------------------------- the slide

class SlidingTable : public recordstest::InFreshFolder {
 protected:
  static uint8_t Pixel(int x, int y) { return DisplayPage().pixels[y * 320 + x]; }
  // Colours found in a box of the display.
  static bool AnyPixelIn(int x1, int y1, int x2, int y2, uint8_t colour) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        if (Pixel(x, y) == colour) return true;
    return false;
  }
};

TEST_F(SlidingTable, QualifyingScoreIsSignedInsertedAndHighlighted) {
  StartGraphics("type ace\nkey enter\nwait 2000\npress esc\n");
  InitHiscoreTable();
  StepTable();
  Game().score = 650;
  ShowHiscores();
  EXPECT_EQ(Name(5), "ACE");
  EXPECT_EQ(Score(5), 650);
  EXPECT_EQ(Name(10), "N9");

  // Row i at y = 70 + 6i: glyph rows y+1..y+5. Names rest at x = 200
  // (first glyph at columns 202..206), scores at x = 170.
  for (int i = 1; i <= 10; ++i) {
    const int top = 70 + 6 * i + 1;
    const uint8_t colour = i == 5 ? 14 : static_cast<uint8_t>(21 + i);
    EXPECT_TRUE(AnyPixelIn(202, top, 206, top + 4, colour)) << "name of row " << i;
    EXPECT_TRUE(AnyPixelIn(172, top, 176, top + 4, colour)) << "score of row " << i;
  }
  // "A" of "ACE" in row 5: top glyph row .###. at columns 203..205.
  EXPECT_EQ(Pixel(202, 101), 0);
  EXPECT_EQ(Pixel(203, 101), 14);
  EXPECT_EQ(Pixel(205, 101), 14);
  // "ESC TO DA MENU" in colour 1: "E" at columns 214..218, row 187 #####.
  for (int x = 214; x <= 218; ++x) EXPECT_EQ(Pixel(x, 187), 1);
  EXPECT_EQ(std::memcmp(WorkBuffer().pixels, BackgroundBuffer().pixels, kScreenBytes), 0);
}

TEST_F(SlidingTable, ScoreThatDoesNotQualifyAsksNothing) {
  // Were a signature asked for, the "a" would be taken before the Esc.
  StartGraphics("type a\nwait 2000\npress esc\n");
  InitHiscoreTable();
  StepTable();
  Game().score = 50;
  const HiscoreTable before = Hiscores();
  ShowHiscores();
  EXPECT_EQ(std::memcmp(&before, &Hiscores(), sizeof(HiscoreTable)), 0);
  EXPECT_FALSE(AnyPixelIn(0, 0, 319, 199, 14));
  for (int i = 1; i <= 10; ++i)
    EXPECT_TRUE(AnyPixelIn(172, 70 + 6 * i + 1, 176, 70 + 6 * i + 5, static_cast<uint8_t>(21 + i)));
}

TEST_F(SlidingTable, DamagedFileIsDrawnInsideItsNamesAndThePage) {
  StartGraphics("wait 2000\npress esc\n");
  InitHiscoreTable();
  // Length bytes of 73 and nothing but "I" in every name: a name read past
  // its 12 characters would show more "I"s right of column 272.
  for (int k = 1; k <= 10; ++k) {
    Hiscores().names[k - 1].length = 'I';
    std::memset(Hiscores().names[k - 1].characters, 'I', kNameCapacity);
    Hiscores().scores[k - 1] = std::numeric_limits<int32_t>::max();
  }
  // The widest score text; row 10 is never compared, so nothing qualifies.
  Hiscores().scores[9] = std::numeric_limits<int32_t>::min();
  Game().score = 0;
  ShowHiscores();
  for (uint8_t colour = 22; colour <= 31; ++colour) {
    EXPECT_TRUE(AnyPixelIn(200, 76, 272, 135, colour)) << int(colour);
    EXPECT_FALSE(AnyPixelIn(273, 76, 319, 135, colour)) << int(colour);
  }
}

}  // namespace
