// The browser build served under /play/: read into memory whole (a path
// only looks a file up, never opens one), and read again when it appears
// or changes, so `./play web` after `./play board` needs no restart.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace board {

class Site {
 public:
  struct File {
    std::string type, bytes;
    std::string gzip;  // the bytes compressed once, for the types that gain; or empty
  };
  using Files = std::map<std::string, File>;  // "/play/..." -> the file

  explicit Site(std::filesystem::path dir, size_t maxBytes = size_t{256} << 20, size_t maxFiles = 4096);
  // The files as they are now, looked at again at most once a second.
  std::shared_ptr<const Files> Current();
  bool Empty() { return Current()->empty(); }

 private:
  struct Stamp {
    std::filesystem::file_time_type time{};
    uintmax_t size = 0;
    bool operator==(const Stamp&) const = default;
  };
  std::optional<Stamp> IndexStamp() const;
  void Load();

  std::filesystem::path dir_;
  size_t maxBytes_, maxFiles_;
  std::mutex mutex_;
  std::shared_ptr<const Files> files_;
  std::optional<Stamp> stamp_;
  bool settled_ = true;  // no file was still being written at the last load
  std::chrono::steady_clock::time_point checked_{};
  bool loading_ = false;
};

}  // namespace board
