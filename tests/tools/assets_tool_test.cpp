// Running vuro-assets itself: the same bytes every time, and its errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/run_vuro.h"
#include "tests/tools/data_files.h"

namespace {

// Gives the tool's exit code, or -1 when the shell did not exit normally. The arguments are shell
// text, so paths have to go through Quoted to survive spaces.
int RunTool(const std::string& arguments) {
  const std::string command = std::string("'") + VURO_ASSETS_BINARY + "' " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

TEST(AssetsTool, WritesTheSameBytesOnEveryRun) {
  const auto dir = vurotest::FreshDirectory("again");
  const auto sheet = dir / "sheet.png";
  ASSERT_EQ(RunTool(Quoted(dir / "data") + " --sheet " + Quoted(sheet)), 0);
  // The build's copy comes from another run of the tool. Emptiness is checked as well, because two
  // missing files would both read as empty and compare equal.
  for (const char* name : datafiles::kDataFiles) {
    const auto fresh = datafiles::Read(dir / "data" / name);
    EXPECT_FALSE(fresh.empty()) << name;
    EXPECT_TRUE(fresh == datafiles::ReadData(name)) << name << " differs from the build's copy";
  }
  const auto png = datafiles::Read(sheet);
  ASSERT_GE(png.size(), 8u);
  // A PNG signature has its three letters at offsets 1 to 3, after one leading byte.
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
}

TEST(AssetsTool, RefusesBadArgumentsAndUnwritableFolders) {
  const auto dir = vurotest::FreshDirectory("errors");
  // A plain file where a folder is needed makes creating "data" below it fail whatever the user's
  // rights.
  vurotest::WriteFile(dir / "plain-file", "x");
  struct Case {
    const char* what;
    std::string arguments;
    int exitCode;
  };
  const Case cases[] = {
      {"no arguments", "", 64},
      {"unknown switch", "--colour", 64},
      {"sheet without a file", "--sheet", 64},
      {"data folder below a file", Quoted(dir / "plain-file" / "data"), 73},
      {"sheet in a missing folder", "--sheet " + Quoted(dir / "missing" / "sheet.png"), 73},
  };
  for (const Case& c : cases) EXPECT_EQ(RunTool(c.arguments), c.exitCode) << c.what;
}

}  // namespace
