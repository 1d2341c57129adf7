// The launcher keeps the installed files' mode: data files the player may
// read but not write must still start the game.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "graphics/frame_buffer.h"
#include "platform/platform.h"
#include "shell/startup.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_vuro.h"
#include "tests/support/script_snippets.h"

namespace {

namespace fs = std::filesystem;

TEST(StartUpFiles, ReadOnlyDataFilesAreFoundAndLoaded) {
  const fs::path previous = fs::current_path();
  const fs::path folder = vurotest::GameDirectory("read-only-data");
  for (const auto& entry : fs::directory_iterator(folder))
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The hiscore file is the player's own: the folder takes it.
  fs::permissions(folder, fs::perms::all);
  fs::current_path(folder);
  EXPECT_EXIT(
      {
        // As root the mode bits would stop nothing.
        constexpr uid_t kNobody = 65534;
        if (geteuid() == 0 && (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0))
          _exit(250);
        vurotest::StartMachine(vurotest::kPassKeyPrompt);
        StartUp();
        Halt(CurrentVideoMode() == kGraphicsMode ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  fs::current_path(previous);
}

}  // namespace
