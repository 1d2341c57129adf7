/*
 * Checks saving, loading, scrambling and clean-up of the hiscore file against real files in a
 * fresh folder. Tests set up the one table behind Hiscores(), call the code, then compare bytes in
 * memory with bytes on disk. A save with TableLeft::kScrambled leaves the table scrambled, so
 * tests that need plain contents reset or reload it first. Calls expected to end the program run
 * in a child through EXPECT_EXIT, which checks the exit status; the child changes its own copy of
 * the table, but its file changes stay visible to the parent. The later fixture adds permission
 * cases, run as an unprivileged user.
 */
#include "records/hiscore_table.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "records/hiscore_entry.h"
#include "records/savegame.h"
#include "tests/records/records_fixture.h"

namespace {

namespace fs = std::filesystem;
using recordstest::DropPrivileges;
using vurotest::ReadFile;
using vurotest::WriteFile;

// The file holds these 31 characters without the terminating zero, so key1 follows directly at
// byte 31.
constexpr char kHeader[] = "vuro taplimo! <crypted hiscore>";

// Raw memory of the table, keys and reserved bytes included. Comparing it with a file works only
// while the struct has the file's exact layout, 207 bytes with no padding.
std::string TableBytes() { return std::string(reinterpret_cast<const char*>(&Hiscores()), sizeof(HiscoreTable)); }

uint8_t Byte(const std::string& image, size_t offset) { return static_cast<uint8_t>(image[offset]); }

// Copied with memcpy because scores are not aligned in the image: the first stands at byte 162,
// which is not a multiple of four.
int32_t ScoreAt(const std::string& image, size_t offset) {
  int32_t value;
  std::memcpy(&value, image.data() + offset, 4);
  return value;
}

class HiscoreFile : public recordstest::InFreshFolder {
 protected:
  void SetUp() override {
    InFreshFolder::SetUp();
    vurotest::StartMachine();
    // Tests call this again after a save to wipe the table, so that what they find afterwards must
    // have come from the file.
    InitHiscoreTable();
  }

  // A plain table with names and scores in every entry.
  void FillTable() {
    HiscoreTable& table = Hiscores();
    for (int k = 0; k < kHiscoreEntries; ++k) {
      table.names[k].length = static_cast<uint8_t>(k + 1);
      // All characters are filled, also those past the name's length, so a round trip has to keep
      // the unused bytes too. Entry 2 starts "CDE", which the test of the longer file relies on.
      for (int i = 0; i < kNameCapacity; ++i) table.names[k].characters[i] = static_cast<char>('A' + k + i);
      table.scores[k] = 1000 - 100 * k;
    }
  }
};

TEST_F(HiscoreFile, DefaultTableIsWrittenScrambled) {
  // The keys are noted before the save and must appear unchanged in the file, at bytes 31 and 202,
  // since a load needs them to unscramble the rest.
  const uint8_t a = Hiscores().key1;
  const uint8_t b = Hiscores().key2;
  EXPECT_GE(a, 1);
  EXPECT_LE(a, 254);
  EXPECT_GE(b, 1);
  EXPECT_LE(b, 254);

  SaveHiscores("vuro.his", TableLeft::kScrambled);
  const std::string image = ReadFile("vuro.his");
  ASSERT_EQ(image.size(), 207u);
  EXPECT_EQ(image.substr(0, 31), kHeader);
  EXPECT_EQ(Byte(image, 31), a);
  EXPECT_EQ(Byte(image, 202), b);
  for (int k = 1; k <= 10; ++k) {
    // A name takes 13 bytes, its length and 12 characters. Name 1 starts at 32 and name 10 at 149,
    // ending at 161, so the scores begin at 162.
    const size_t name = 32 + 13 * (k - 1);
    EXPECT_EQ(Byte(image, name), 0) << "length byte of name " << k;
    // The default characters are zero, so the file shows the bare shift. With keys 17 and 201,
    // character 1 of name 1 becomes 216. The 512 keeps the sum positive before the modulo: keys 1
    // and 1 with k = 10 and i = 12 give -20, then 492, then 236.
    for (int i = 1; i <= 12; ++i)
      EXPECT_EQ(Byte(image, name + i), (a + b - k - i + 512) % 256) << "name " << k << " byte " << i;
    // Default scores are 0 and take the shift as a full integer, not as a byte: keys 17 and 201
    // give 231 for score 1 and 240 for score 10.
    EXPECT_EQ(ScoreAt(image, 162 + 4 * (k - 1)), a + b + k + 12) << "score " << k;
  }
  EXPECT_EQ(image.substr(203), std::string(4, '\0'));
  // The table in memory is the file image now.
  EXPECT_EQ(TableBytes(), image);
  // Nothing of the temporary file is left behind.
  EXPECT_FALSE(fs::exists("vuro.his.tmp"));
}

TEST_F(HiscoreFile, ScrambleAndUnscrambleAreInverseForEveryKeyPair) {
  // 0 and 255 lie outside the 1 to 254 that a new table draws, but the rule must hold for them as
  // well.
  const uint8_t keys[] = {0, 1, 2, 127, 128, 200, 253, 254, 255};
  const int32_t scores[] = {
      0,         1,    -1,        std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 65535, -12,
      123456789, -300, 2000000000};
  for (uint8_t a : keys) {
    for (uint8_t b : keys) {
      HiscoreTable& table = Hiscores();
      table.key1 = a;
      table.key2 = b;
      for (int k = 0; k < kHiscoreEntries; ++k) {
        // The length must not limit the scrambling: name 1 has length 0, yet its first character
        // is expected to shift below. Other lengths run past the 12 characters, such as 145 for k
        // = 5.
        table.names[k].length = static_cast<uint8_t>(k * 29);
        for (int i = 0; i < kNameCapacity; ++i) table.names[k].characters[i] = static_cast<char>((k * 12 + i) * 37 + a);
        table.scores[k] = scores[k];
      }
      const std::string plain = TableBytes();
      ScrambleHiscores();
      const std::string scrambled = TableBytes();
      // Length bytes, header, keys and the reserved bytes are never touched.
      for (int k = 0; k < kHiscoreEntries; ++k) EXPECT_EQ(scrambled[32 + 13 * k], plain[32 + 13 * k]);
      EXPECT_EQ(scrambled.substr(0, 32), plain.substr(0, 32));
      EXPECT_EQ(scrambled.substr(202), plain.substr(202));
      // Byte 1 of name 1 and score 10, worked out by hand from the rule.
      EXPECT_EQ(Byte(scrambled, 33), static_cast<uint8_t>(Byte(plain, 33) + a + b - 2));
      // Score 10 stands at 162 + 4 * 9 = 198 and shifts by a + b + 10 + 12. The sum is unsigned
      // because scores may wrap: the largest int32 in the list overflows when scrambled and has to
      // wrap back.
      EXPECT_EQ(static_cast<uint32_t>(ScoreAt(scrambled, 198)), static_cast<uint32_t>(scores[9]) + a + b + 22u);
      UnscrambleHiscores();
      EXPECT_EQ(TableBytes(), plain) << "keys " << int(a) << ", " << int(b);
    }
  }
}

TEST_F(HiscoreFile, SaveThenLoadGivesThePlainTableBack) {
  FillTable();
  const std::string plain = TableBytes();
  SaveHiscores("vuro.his", TableLeft::kScrambled);
  EXPECT_NE(TableBytes(), plain);
  InitHiscoreTable();
  LoadHiscores("vuro.his");
  // The comparison covers the keys too, so the load must restore those of the file over the ones
  // the reset left.
  EXPECT_EQ(TableBytes(), plain);
}

TEST_F(HiscoreFile, SavingAScrambledTableAgainWritesTheSameFile) {
  // A second save (a close noticed during the shutdown) must not scramble
  // the file image a second time.
  FillTable();
  SaveHiscores("vuro.his", TableLeft::kScrambled);
  const std::string first = ReadFile("vuro.his");
  SaveHiscores("vuro.his", TableLeft::kScrambled);
  // A second scrambling could not go unnoticed: with keys from 1 to 254, a score's shift a + b + k
  // + 12 is at least 15.
  EXPECT_EQ(ReadFile("vuro.his"), first);
}

TEST_F(HiscoreFile, LoadTakesTheFirst207BytesOfALongerFile) {
  FillTable();
  SaveHiscores("vuro.his", TableLeft::kScrambled);
  const std::string image = ReadFile("vuro.his");
  WriteFile("vuro.his", image + std::string(93, 'x'));
  ASSERT_EQ(fs::file_size("vuro.his"), 300u);

  InitHiscoreTable();
  LoadHiscores("vuro.his");
  EXPECT_EQ(int32_t{Hiscores().scores[0]}, 1000);
  EXPECT_EQ(std::string(Hiscores().names[2].characters, 3), "CDE");
  // The save that follows writes 207 bytes again.
  SaveHiscores("vuro.his", TableLeft::kScrambled);
  EXPECT_EQ(ReadFile("vuro.his"), image);
}

TEST_F(HiscoreFile, ShortFileIsRuntimeError100) {
  SaveHiscores("vuro.his", TableLeft::kScrambled);
  // One byte short of the 207 a table needs.
  WriteFile("vuro.his", ReadFile("vuro.his").substr(0, 206));
  EXPECT_EXIT(LoadHiscores("vuro.his"), testing::ExitedWithCode(100), "");
}

TEST_F(HiscoreFile, MissingFileIsRuntimeError2) {
  EXPECT_EXIT(LoadHiscores("vuro.his"), testing::ExitedWithCode(2), "");
}

TEST_F(HiscoreFile, StaleTemporaryFilesAreRemovedAtTheNextStart) {
  WriteFile("vuro.his", "old hiscores");
  WriteFile("vuro.his.tmp", "half a hiscore file");
  WriteFile("vuro001.sav", "old savegame");
  WriteFile("vuro001.sav.tmp", "half a savegame");
  RemoveStaleSaveFiles();
  EXPECT_FALSE(fs::exists("vuro.his.tmp"));
  EXPECT_FALSE(fs::exists("vuro001.sav.tmp"));
  EXPECT_EQ(ReadFile("vuro.his"), "old hiscores");
  EXPECT_EQ(ReadFile("vuro001.sav"), "old savegame");
  RemoveStaleSaveFiles();  // nothing left to remove is no error
}

TEST_F(HiscoreFile, TemporaryFilesAnotherGameHoldsAreLeftAlone) {
  // The open handle is what marks this file as in use, so it stays open until the child has
  // finished. The two files written below have no holder and count as stale, whatever their slot
  // number.
  FileHandle held = 0;
  ASSERT_EQ(FileCreateNew("vuro.his.tmp", held), 0);  // a save in flight
  WriteFile("vuro.his.3.tmp", "left by a game that crashed");
  WriteFile("vuro001.sav.7.tmp", "left by a game that crashed");
  // The other game's start-up.
  EXPECT_EXIT(
      {
        RemoveStaleSaveFiles();
        Halt(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::exists("vuro.his.tmp"));
  EXPECT_FALSE(fs::exists("vuro.his.3.tmp"));
  EXPECT_FALSE(fs::exists("vuro001.sav.7.tmp"));
  EXPECT_EQ(FileClose(held), 0);
}

// ------------------------------------------------------------ failed saves

TEST_F(HiscoreFile, FolderOfTheFilesNameFailsWithError5AndStays) {
  fs::create_directory("vuro.his");
  // Content inside the folder shows that the failed save neither emptied nor recreated it.
  WriteFile("vuro.his/inside", "kept");
  EXPECT_EXIT(SaveHiscores("vuro.his", TableLeft::kScrambled), testing::ExitedWithCode(5), "");
  ASSERT_TRUE(fs::is_directory("vuro.his"));
  EXPECT_EQ(ReadFile("vuro.his/inside"), "kept");
  EXPECT_FALSE(fs::exists("vuro.his.tmp"));
}

// The size limit is set in the child, so the parent can still write files. Ignoring SIGXFSZ turns
// the oversized write into an ordinary error, which the save reports as 101, instead of a signal
// that kills the process.
TEST_F(HiscoreFile, WriteThatFailsHalfwayLeavesTheOldFileWhole) {
  FillTable();
  SaveHiscores("vuro.his", TableLeft::kScrambled);
  const std::string old = ReadFile("vuro.his");
  InitHiscoreTable();
  // Files may grow to 100 bytes only: the write of 207 stops halfway.
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        SaveHiscores("vuro.his", TableLeft::kScrambled);
      },
      testing::ExitedWithCode(101), "");
  EXPECT_EQ(ReadFile("vuro.his"), old);
  EXPECT_FALSE(fs::exists("vuro.his.tmp"));
}

// The save runs in a child as an unprivileged user; the folder is open to
// that user unless the case says otherwise.
class UnprivilegedSave : public HiscoreFile {
 protected:
  void SetUp() override {
    HiscoreFile::SetUp();
    FillTable();
    fs::permissions(folder_, fs::perms::all);
  }
  // Read and search only, for the owner as well.
  void CloseFolder() {
    using fs::perms;
    fs::permissions(folder_, perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                                 perms::others_read | perms::others_exec);
  }
  void TearDown() override {
    // CloseFolder takes write permission from the owner too, and without it files in the folder
    // cannot be removed. It is restored before the base class tears down.
    fs::permissions(folder_, fs::perms::owner_all);
    HiscoreFile::TearDown();
  }
};

TEST_F(UnprivilegedSave, ReadOnlyFileFailsWithError5AndIsNeverReplaced) {
  const std::string old = "an older hiscore file, byte for byte";
  WriteFile("vuro.his", old);
  // The folder stays writable, so a rename could replace the file despite its read-only mode. The
  // save has to respect the file's own permission.
  fs::permissions("vuro.his", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EXIT(
      {
        DropPrivileges();
        SaveHiscores("vuro.his", TableLeft::kScrambled);
      },
      testing::ExitedWithCode(5), "");
  EXPECT_EQ(ReadFile("vuro.his"), old);
  EXPECT_FALSE(fs::exists("vuro.his.tmp"));
}

TEST_F(UnprivilegedSave, FolderThatTakesNoNewFileFailsWithError5) {
  // With no existing file to rewrite and no right to create one, both ways of saving are closed.
  CloseFolder();
  EXPECT_EXIT(
      {
        DropPrivileges();
        SaveHiscores("vuro.his", TableLeft::kScrambled);
      },
      testing::ExitedWithCode(5), "");
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(UnprivilegedSave, WritableFileInAFolderThatTakesNoNewFileIsRewritten) {
  // Creating over the existing file works there, so the save must too.
  WriteFile("vuro.his", std::string(300, 'x'));
  fs::permissions("vuro.his", fs::perms::all);
  CloseFolder();
  const std::string plain = TableBytes();
  EXPECT_EXIT(
      {
        DropPrivileges();
        SaveHiscores("vuro.his", TableLeft::kScrambled);
        Halt(0);
      },
      testing::ExitedWithCode(0), "");
  // The old file had 300 bytes, so rewriting in place must also cut off the tail.
  ASSERT_EQ(fs::file_size("vuro.his"), 207u);
  LoadHiscores("vuro.his");
  EXPECT_EQ(TableBytes(), plain);
}

TEST_F(UnprivilegedSave, RenameRefusedAfterTheTemporaryFileIsWrittenFailsWithError5) {
  // In a sticky folder only the owner may replace a file: writing the
  // temporary file works, renaming it over another user's file does not.
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
  SaveHiscores("vuro.his", TableLeft::kScrambled);
  const std::string old = ReadFile("vuro.his");
  // The file is writable by everyone, so the refusal comes from the sticky folder and not from the
  // file's mode. Error 5 is expected here, not a rewrite in place as in the closed folder.
  fs::permissions("vuro.his", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  fs::permissions(folder_, fs::perms::all | fs::perms::sticky_bit);
  InsertHiscore("NEW", 2000);
  EXPECT_EXIT(
      {
        DropPrivileges();
        SaveHiscores("vuro.his", TableLeft::kScrambled);
      },
      testing::ExitedWithCode(5), "");
  EXPECT_EQ(ReadFile("vuro.his"), old);
  // Looks for any .tmp file because a save may use a numbered temporary name as well as the plain
  // one.
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path().filename();
}

TEST_F(UnprivilegedSave, ReadOnlySavegameIsNeverReplaced) {
  const std::string old = "the last game";
  WriteFile(std::string(kSaveGameFileName), old);
  // As with the hiscore file, the folder would allow a replacement, so only the check of the
  // file's mode protects the old game.
  fs::permissions(kSaveGameFileName, fs::perms::owner_read | fs::perms::others_read);
  EXPECT_EXIT(
      {
        DropPrivileges();
        SaveGame();
      },
      testing::ExitedWithCode(5), "");
  EXPECT_EQ(ReadFile(std::string(kSaveGameFileName)), old);
}

}  // namespace
