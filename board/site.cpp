#include "board/site.h"

#include <fstream>
#include <iterator>

#include "board/http/decode.h"

namespace board {

namespace fs = std::filesystem;

namespace {

const char* ContentType(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js" || extension == ".mjs") return "text/javascript";
  if (extension == ".wasm") return "application/wasm";
  if (extension == ".json" || extension == ".webmanifest") return "application/manifest+json";
  if (extension == ".css") return "text/css";
  if (extension == ".png") return "image/png";
  if (extension == ".svg") return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace

Site::Site(fs::path dir, size_t maxBytes, size_t maxFiles)
    : dir_(std::move(dir)), maxBytes_(maxBytes), maxFiles_(maxFiles), files_(std::make_shared<Files>()) {
  Load();
  checked_ = std::chrono::steady_clock::now();
}

std::optional<Site::Stamp> Site::IndexStamp() const {
  if (dir_.empty()) return std::nullopt;
  std::error_code error;
  const fs::path index = dir_ / "index.html";
  Stamp stamp;
  stamp.time = fs::last_write_time(index, error);
  if (error) return std::nullopt;
  stamp.size = fs::file_size(index, error);
  if (error) return std::nullopt;
  return stamp;
}

void Site::Load() {
  auto files = std::make_shared<Files>();
  const std::optional<Stamp> stamp = IndexStamp();
  bool settled = true;
  if (stamp) {
    size_t total = 0;
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    for (auto item = fs::recursive_directory_iterator(dir_, error); !error && item != fs::recursive_directory_iterator();
         item.increment(error)) {
      if (!item->is_regular_file(error)) continue;
      const uintmax_t size = item->file_size(error);
      if (error || total + size > maxBytes_ || files->size() >= maxFiles_) break;
      // A file written in the last two seconds may be a build still going.
      const auto age = now - item->last_write_time(error);
      if (age >= decltype(age)::zero() && age < std::chrono::seconds(2)) settled = false;
      std::ifstream in(item->path(), std::ios::binary);
      std::string bytes(std::istreambuf_iterator<char>(in), {});
      total += bytes.size();
      const std::string relative = fs::relative(item->path(), dir_, error).generic_string();
      File file{ContentType(item->path()), std::move(bytes), {}};
      if (file.type != "application/wasm" && file.type != "image/png" && file.type != "application/octet-stream" &&
          file.bytes.size() >= 1024 && total + file.bytes.size() <= maxBytes_) {
        file.gzip = http::GzipCompressed(file.bytes);
        total += file.gzip.size();
      }
      (*files)["/play/" + relative] = std::move(file);
    }
    if (const auto index = files->find("/play/index.html"); index != files->end()) (*files)["/play/"] = index->second;
    else files->clear();
  }
  std::lock_guard lock(mutex_);
  files_ = std::move(files);
  stamp_ = stamp;
  settled_ = settled;
}

std::shared_ptr<const Site::Files> Site::Current() {
  bool reload = false;
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!loading_ && now - checked_ >= std::chrono::seconds(1)) {
      checked_ = now;
      reload = !settled_ || IndexStamp() != stamp_;
      loading_ = reload;
    }
    if (!reload) return files_;
  }
  // One request reads the new build; the others are served the old one meanwhile.
  Load();
  std::lock_guard lock(mutex_);
  loading_ = false;
  return files_;
}

}  // namespace board
