#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board/core/data_files.h"

namespace {

// The build's one list reaches the game and the server whole: the ten
// files vuro-assets writes (docs/file-formats.md), each in the data folder.
TEST(DataFiles, AreTheTenFilesTheBuildWrites) {
  const std::vector<std::string> expected = {"gun2.pcx", "tausta.pcx",   "torus1.mif", "torus2.mif", "ao!.mif",
                                             "lamp.mif", "question.mif", "face.mif",   "orbit.mif",  "duck.mif"};
  EXPECT_EQ(board::DataFiles(), expected);
  for (const std::string& name : board::DataFiles())
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(VURO_DATA_DIR) / name)) << name;
}

}  // namespace
