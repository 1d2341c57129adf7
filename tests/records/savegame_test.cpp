/*
 * Checks the bytes SaveGame writes by reading the file back and comparing it with the globals it
 * was made from. The fixture gives the target array, the game state and the crosshair shape known
 * values; the tests then vary the record count or block the file's name.
 */
#include "records/savegame.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "game/game_state.h"
#include "game/targets.h"
#include "graphics/frame_buffer.h"
#include "tests/records/records_fixture.h"

namespace {

namespace fs = std::filesystem;
using vurotest::ReadFile;

class SaveGameFile : public recordstest::InFreshFolder {
 protected:
  void SetUp() override {
    InFreshFolder::SetUp();
    vurotest::StartMachine();
    // Every record byte numbered, so that each lands where it belongs.
    auto* bytes = reinterpret_cast<uint8_t*>(TargetArray());
    // The values repeat after 256 bytes, no multiple of the 13-byte record, so a shifted or
    // swapped record shows: record 0 starts with 1, record 1 with 13 * 7 + 1 = 92.
    for (size_t i = 0; i < kMaxTargets * sizeof(ObjectRecord); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    Game() =
        GameState{.score = 0x1234, .timeLeft = -3, .gun = 2, .shotTick = 0x0A0B0C0D, .level = 9, .lastTargetCount = 0};
    SetCrosshairShape(4);
  }

  static std::string Records(uint16_t count) {
    return std::string(reinterpret_cast<const char*>(TargetArray()), count * sizeof(ObjectRecord));
  }
};

TEST_F(SaveGameFile, HeaderAndTheCountedRecords) {
  for (uint16_t count : {0, 12, 50}) {
    Game().lastTargetCount = count;
    SaveGame();
    const std::string file = ReadFile(kSaveGameFileName);
    ASSERT_EQ(file.size(), 64u + 13u * count) << count;
    EXPECT_EQ(file.substr(0, 30), "VURO savegame. pretty useless.");
    EXPECT_EQ(file.substr(30, 4), std::string(4, '\0'));
    // The explicit 13 keeps the seven zeros; without it the string would end after "TAVUX".
    EXPECT_EQ(file.substr(34, 13), std::string("\x05TAVUX\0\0\0\0\0\0\0", 13));
    EXPECT_EQ(file[47], 4);
    GameState saved;
    std::memcpy(&saved, file.data() + 48, sizeof(saved));
    EXPECT_EQ(std::memcmp(&saved, &Game(), sizeof(saved)), 0);
    EXPECT_EQ(file.substr(62, 2), std::string(2, '\0'));
    EXPECT_EQ(file.substr(64), Records(count));
    EXPECT_FALSE(fs::exists(std::string(kSaveGameFileName) + ".tmp"));
  }
}

// A count of 300 is cut to 50 records, so the file has 64 + 650 = 714 bytes.
TEST_F(SaveGameFile, CountAboveTheArrayWritesFiftyRecords) {
  Game().lastTargetCount = 300;
  SaveGame();
  const std::string file = ReadFile(kSaveGameFileName);
  ASSERT_EQ(file.size(), 64u + 13u * 50u);
  EXPECT_EQ(file.substr(64), Records(50));
}

// SaveGame ends the process here, so EXPECT_EXIT runs it in a child and the test goes on to look
// at the folder.
TEST_F(SaveGameFile, FolderOfTheFilesNameFailsWithError5) {
  fs::create_directory(kSaveGameFileName);
  EXPECT_EXIT(SaveGame(), testing::ExitedWithCode(5), "");
  EXPECT_TRUE(fs::is_directory(kSaveGameFileName));
}

}  // namespace
