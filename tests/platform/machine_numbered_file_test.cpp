// Screenshots and captures take the next free vuroNNNN name and never
// replace a file that is there.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/machine/numbered_file.h"

namespace {

namespace fs = std::filesystem;

class NumberedFile : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vuro-numbered-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path folder_, previous_;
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
