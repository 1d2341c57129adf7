// The browser build served under /play/: read into memory whole (a path
// only looks a file up, never opens one), and read again when it appears
// or changes, so `./play web` after `./play board` needs no restart.
// Each file is compressed once as it is read: gzip at once, brotli (the
// smaller, and slow at its best) by a thread of its own just after; until
// then the file goes gzip to every client.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace board {

class Site {
 public:
  enum class Coding { kIdentity, kGzip, kBrotli };
  struct File {
    std::string type;
    std::string tag;  // a hash of the bytes, quoted: the identity answer's ETag
    std::string bytes;
    std::string gzip, br;    // the bytes compressed, where that is smaller; else empty
    bool brotliDue = false;  // br is still to be made
    // The answer's body and strong ETag in that coding (a coding the file
    // lacks gives the bytes).
    const std::string& Body(Coding coding) const;
    std::string Tag(Coding coding) const;
  };
  using Files = std::map<std::string, std::shared_ptr<const File>>;  // "/play/..." -> the file

  explicit Site(std::filesystem::path dir, size_t maxBytes = size_t{256} << 20, size_t maxFiles = 4096);
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;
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
  void CompressInBackground();

  std::filesystem::path dir_;
  size_t maxBytes_, maxFiles_;
  std::mutex mutex_;
  std::shared_ptr<const Files> files_;
  std::optional<Stamp> stamp_;
  bool settled_ = true;  // no file was still being written at the last load
  std::chrono::steady_clock::time_point checked_{};
  bool loading_ = false;
  std::condition_variable due_;  // a file's brotli is due, or the site is closing
  std::atomic<bool> stopping_{false};
  std::thread compressor_;
};

}  // namespace board
