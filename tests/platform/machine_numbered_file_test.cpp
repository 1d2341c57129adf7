// Screenshots and captures take the next free vuroNNNN name and never
// replace a file that is there.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/machine/files/numbered_file.h"
#include "tests/platform/scratch_current_folder.h"

namespace {

namespace fs = std::filesystem;

class NumberedFile : public testing::Test {
 protected:
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  machinetest::ScratchCurrentFolder folder_{"numbered"};
};

TEST_F(NumberedFile, TakesTheFirstFreeNumberAndKeepsWhatIsThere) {
  std::ofstream("vuro0001.png") << "kept";
  std::ofstream("vuro0003.png") << "kept too";
  std::string name, error;
  for (const char* expected : {"vuro0002.png", "vuro0004.png"}) {
    const int fd = machine::CreateNumberedFile("png", name, error);
    ASSERT_GE(fd, 0) << error;
    close(fd);
    EXPECT_EQ(name, expected);
  }
  EXPECT_EQ(Contents("vuro0001.png"), "kept");
  EXPECT_EQ(Contents("vuro0003.png"), "kept too");
  // Each extension counts on its own.
  const int fd = machine::CreateNumberedFile("gif", name, error);
  ASSERT_GE(fd, 0) << error;
  close(fd);
  EXPECT_EQ(name, "vuro0001.gif");
}

}  // namespace
