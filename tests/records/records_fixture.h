// A fresh headless PC working in an empty folder of its own.
#pragma once

#include <unistd.h>

#include <filesystem>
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

}  // namespace recordstest
