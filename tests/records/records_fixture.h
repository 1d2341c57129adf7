// A fresh headless PC working in an empty folder of its own.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "graphics/frame_buffer.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_vuro.h"

namespace recordstest {

class InFreshFolder : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    folder_ = vurotest::FreshDirectory("records");
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    ReleasePictureBuffers();
    std::filesystem::current_path(previous_);
  }

  // The machine with `script` as its keyboard, in mode 13h with the pages.
  void StartGraphics(std::string_view script = {}) {
    ReleasePictureBuffers();
    vurotest::StartMachine(script);
    SetVideoMode(kGraphicsMode);
    AllocatePictureBuffers();
  }

  std::filesystem::path folder_;

 private:
  std::filesystem::path previous_;
};

// Death tests run as root in CI, where permission bits stop nothing: the
// child drops to an unprivileged user first, so that they do.
inline void DropPrivileges() {
  if (geteuid() != 0) return;
  constexpr uid_t kNobody = 65534;
  if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0) _exit(250);
}

// What a child run left: how it ended, and what it wrote to the stream
// kept (the game's console, or its standard error with the console quiet).
struct ChildRun {
  int exitCode = -1;
  int signal = 0;
  std::string kept;
};
enum class Kept { kConsole, kErrors };

// Runs `body` in a child in the current folder, keeping `kept`; a child
// still running after 20 s is taken for hung (a save that waits for
// itself) and ended by its alarm.
inline ChildRun InChild(Kept kept, const std::function<void()>& body) {
  const std::filesystem::path folder = std::filesystem::current_path();
  const std::filesystem::path file = folder.parent_path() /
                                     (folder.filename().string() + (kept == Kept::kConsole ? ".out" : ".err"));
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(250);
    if (kept == Kept::kConsole) {
      dup2(fd, 1);
    } else {
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet < 0) _exit(250);
      dup2(fd, 2);
      dup2(quiet, 1);
    }
    alarm(20);
    body();
    _exit(251);
  }
  int status = 0;
  pid_t ended;
  do {
    ended = waitpid(pid, &status, 0);
  } while (ended < 0 && errno == EINTR);
  if (ended < 0) return {};
  ChildRun run;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.kept = vurotest::ReadFile(file);
  return run;
}

}  // namespace recordstest
