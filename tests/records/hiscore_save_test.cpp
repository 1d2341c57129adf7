// The hiscore save against what it finds on disk: a temporary file a crashed
// game left, a folder that takes no new file with a power cut after the
// save, and another game's entries saved while this one signed.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/game_state.h"
#include "graphics/frame_buffer.h"
#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "records/hiscore_entry.h"
#include "records/hiscore_table.h"
#include "tests/records/records_fixture.h"
#include "tests/support/hiscore_file.h"

namespace {

namespace fs = std::filesystem;
using hiscorefile::Entry;
using hiscorefile::HiscoreFile;
using recordstest::DropPrivileges;
using vurotest::ReadFile;
using vurotest::WriteFile;

constexpr char kHiscores[] = "vuro.his";
constexpr uint8_t kKeyA = 17, kKeyB = 201;

// "P1" 1000 down to "P10" 100.
std::vector<Entry> Ladder() {
  std::vector<Entry> entries;
  for (int k = 1; k <= 10; ++k) entries.push_back({"P" + std::to_string(k), 1100 - 100 * k});
  return entries;
}

// The ladder with "CD" 650 signed: below P4's 700, P10 dropped.
std::vector<Entry> LadderWithCD() {
  std::vector<Entry> entries = Ladder();
  entries.insert(entries.begin() + 4, Entry{"CD", 650});
  entries.pop_back();
  return entries;
}

// "name score" of each entry of a hiscore file, for messages.
std::string Listed(const std::string& file) {
  if (file.size() != 207) return std::to_string(file.size()) + " bytes";
  std::string text;
  for (int k = 1; k <= 10; ++k) {
    const Entry entry = hiscorefile::ReadEntry(file, k);
    text += entry.name + " " + std::to_string(entry.score) + ", ";
  }
  return text;
}

std::string Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".tmp") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

class HiscoreSave : public recordstest::InFreshFolder {
 public:
  using InFreshFolder::StartGraphics;

 protected:
  void SetUp() override {
    InFreshFolder::SetUp();
    vurotest::StartMachine();
    InitHiscoreTable();
  }
};

// ------------------------------------------------ a crashed game's temporary

struct StaleCase {
  const char* what;
  int heldSlots;  // "vuro.his.1.tmp" .. this one held by another game's save
};

TEST_F(HiscoreSave, StaleTemporaryIsClearedAndTakenByTheNextSave) {
  for (const StaleCase c : {StaleCase{"the other slots free", 0}, StaleCase{"the other slots held", 7}}) {
    WriteFile(kHiscores, HiscoreFile(Ladder(), kKeyA, kKeyB));
    WriteFile("vuro.his.tmp", "half a table, from a game that crashed");
    std::vector<FileHandle> held;
    std::string heldNames;
    for (int slot = 1; slot <= c.heldSlots; ++slot) {
      const std::string name = "vuro.his." + std::to_string(slot) + ".tmp";
      FileHandle file = 0;
      ASSERT_EQ(FileCreateNew(name, file), 0) << name;
      held.push_back(file);
      heldNames += name + " ";
    }
    // No start-up in between: the save itself meets the stale file.
    EXPECT_EXIT(
        {
          InitHiscoreTable();
          LoadHiscores(kHiscores);
          InsertHiscore("CD", 650);
          SaveHiscores(kHiscores, TableLeft::kScrambled);
          Halt(0);
        },
        testing::ExitedWithCode(0), "")
        << c.what;
    EXPECT_TRUE(ReadFile(kHiscores) == HiscoreFile(LadderWithCD(), kKeyA, kKeyB))
        << c.what << ": " << Listed(ReadFile(kHiscores));
    EXPECT_EQ(Temporaries(folder_), heldNames) << c.what;
    for (FileHandle file : held) EXPECT_EQ(FileClose(file), 0);
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
  }
}

// ------------------------------------------- rewritten in place, power cut

TEST_F(HiscoreSave, PowerCutAfterTheInPlaceSaveLeavesTheNewTable) {
  WriteFile(kHiscores, HiscoreFile(Ladder(), kKeyA, kKeyB));
  fs::permissions(kHiscores, fs::perms::all);
  // The folder takes no new file, not even from its owner: no temporary,
  // the save must write the file itself.
  using fs::perms;
  fs::permissions(folder_, perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                               perms::others_read | perms::others_exec);
  EXPECT_EXIT(
      {
        DropPrivileges();
        InitHiscoreTable();
        LoadHiscores(kHiscores);
        InsertHiscore("CD", 650);
        // The disk model from here on; the power goes after operation
        // 1000, well after the save however many operations it takes.
        machine::FaultPlan plan;
        plan.powerCutAt = 1000;
        machine::SetFaultPlan(plan);
        SaveHiscores(kHiscores, TableLeft::kScrambled);
        for (;;) FileExists(kHiscores);
      },
      testing::ExitedWithCode(machine::kPowerCutStatus), "");
  fs::permissions(folder_, fs::perms::owner_all);
  const std::string file = ReadFile(kHiscores);
  EXPECT_TRUE(file == HiscoreFile(LadderWithCD(), kKeyA, kKeyB)) << Listed(file);
  EXPECT_EQ(Temporaries(folder_), "");
}

// ------------------------------------------ another game saved meanwhile

// This game, its table empty, signs AB 500; another game in the same
// folder has saved `theirs` while this one was at its signature prompt.
void SignAB500After(HiscoreSave& test, const std::vector<Entry>& theirs) {
  test.StartGraphics("type ab\nkey enter\nwait 2000\npress esc\n");
  InitHiscoreTable();
  WriteFile(kHiscores, HiscoreFile(std::vector<Entry>(10, Entry{"", 0}), kKeyA, kKeyB));
  LoadHiscores(kHiscores);
  Game().score = 500;
  WriteFile(kHiscores, HiscoreFile(theirs, kKeyA, kKeyB));
  ShowHiscores();
}

TEST_F(HiscoreSave, TableShownAfterTheSaveHoldsTheOtherGamesEntries) {
  const std::vector<Entry> empty(10, Entry{"", 0});
  std::vector<Entry> theirs = empty;
  theirs[0] = {"ZZ", 900};
  SignAB500After(*this, theirs);

  std::vector<Entry> both = empty;
  both[0] = {"ZZ", 900};
  both[1] = {"AB", 500};
  EXPECT_TRUE(ReadFile(kHiscores) == HiscoreFile(both, kKeyA, kKeyB)) << Listed(ReadFile(kHiscores));
  // Names rest at x = 200, first glyph at columns 202..206, row i's glyph
  // rows from y = 71 + 6i. The top row of "Z" is #####, of "A" .###.; the
  // scores stand at x = 170: "9" starts .###., "5" #####.
  auto pixel = [](int x, int y) { return int{DisplayPage().pixels[y * 320 + x]}; };
  EXPECT_NE(pixel(202, 77), 0) << "row 1 is not ZZ";
  EXPECT_NE(pixel(206, 77), 0) << "row 1 is not ZZ";
  EXPECT_EQ(pixel(172, 77), 0) << "row 1 is not 900";
  EXPECT_EQ(pixel(202, 83), 0) << "row 2 is not AB";
  EXPECT_NE(pixel(203, 83), 0) << "row 2 is not AB";
  EXPECT_NE(pixel(172, 83), 0) << "row 2 is not 500";
}

// The highlighted row is the entry this game just made, wherever the
// other game's entries put it.
TEST_F(HiscoreSave, HighlightFollowsTheEntryIntoTheMergedTable) {
  struct Case {
    const char* what;
    std::vector<Entry> theirs;
    int row;  // 0: none
  };
  std::vector<Entry> above(10, Entry{"", 0});
  above[0] = {"ZZ", 900};
  std::vector<Entry> full;
  for (int k = 1; k <= 10; ++k) full.push_back({"Q" + std::to_string(k), 2000 - 100 * k});
  const Case cases[] = {
      {"no other entry", std::vector<Entry>(10, Entry{"", 0}), 1},
      {"one better entry", above, 2},
      {"nine better entries", full, 0},
  };
  for (const Case& c : cases) {
    SignAB500After(*this, c.theirs);
    // The score column at x = 170: glyph columns 172 onwards, rows
    // 71 + 6i .. 75 + 6i.
    for (int i = 1; i <= 10; ++i) {
      bool highlighted = false, plain = false;
      for (int y = 71 + 6 * i; y <= 75 + 6 * i; ++y)
        for (int x = 172; x <= 240; ++x) {
          const uint8_t colour = DisplayPage().pixels[y * 320 + x];
          highlighted |= colour == 14;
          plain |= colour == 21 + i;
        }
      EXPECT_EQ(highlighted, i == c.row) << c.what << ", row " << i;
      EXPECT_EQ(plain, i != c.row) << c.what << ", row " << i;
    }
  }
}

}  // namespace
