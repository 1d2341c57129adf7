// A new empty folder under /tmp, the current folder for as long as the
// object lives; afterwards the previous one is current again and the
// folder is gone.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace machinetest {

class ScratchCurrentFolder {
 public:
  explicit ScratchCurrentFolder(const std::string& name) : previous_(std::filesystem::current_path()) {
    std::string pattern = "/tmp/vuro-" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make " << pattern;
      return;
    }
    folder_ = pattern;
    std::filesystem::current_path(folder_);
  }
  ~ScratchCurrentFolder() {
    std::filesystem::current_path(previous_);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  ScratchCurrentFolder(const ScratchCurrentFolder&) = delete;
  ScratchCurrentFolder& operator=(const ScratchCurrentFolder&) = delete;

 private:
  std::filesystem::path previous_, folder_;
};

}  // namespace machinetest
