#include "board/site.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>

#include "board/http/decode.h"

namespace board {

namespace fs = std::filesystem;

namespace {

const char* ContentType(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js" || extension == ".mjs") return "text/javascript; charset=utf-8";
  if (extension == ".wasm") return "application/wasm";
  if (extension == ".json" || extension == ".webmanifest") return "application/manifest+json";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".txt") return "text/plain; charset=utf-8";
  if (extension == ".png") return "image/png";
  if (extension == ".svg") return "image/svg+xml";
  return "application/octet-stream";
}

// Formats that are compressed already: another coding would only grow them.
bool Packed(const fs::path& path) {
  const std::string extension = path.extension().string();
  for (const char* packed : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".woff2", ".gz", ".br", ".zip"})
    if (extension == packed) return true;
  return false;
}

// The first 128 bits of the bytes' SHA-256, quoted: the same bytes give
// the same tag in every server and after every restart.
std::string TagOf(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string tag = "\"";
  for (unsigned int i = 0; i < 16 && i < size; ++i) {
    tag += hex[digest[i] >> 4];
    tag += hex[digest[i] & 15];
  }
  return tag + "\"";
}

}  // namespace

const std::string& Site::File::Body(Coding coding) const {
  if (coding == Coding::kGzip && !gzip.empty()) return gzip;
  if (coding == Coding::kBrotli && !br.empty()) return br;
  return bytes;
}

// A tag for each coding, as the bodies differ: a cache holding one coding
// must not take a 304 for a request it would answer with another.
std::string Site::File::Tag(Coding coding) const {
  const char* suffix = coding == Coding::kGzip && !gzip.empty()   ? "-gzip"
                       : coding == Coding::kBrotli && !br.empty() ? "-br"
                                                                  : "";
  return tag.substr(0, tag.size() - 1) + suffix + "\"";
}

Site::Site(fs::path dir, size_t maxBytes, size_t maxFiles)
    : dir_(std::move(dir)), maxBytes_(maxBytes), maxFiles_(maxFiles), files_(std::make_shared<Files>()) {
  Load();
  checked_ = std::chrono::steady_clock::now();
  compressor_ = std::thread([this] { CompressInBackground(); });
}

Site::~Site() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  due_.notify_all();
  compressor_.join();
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
  std::shared_ptr<const Files> before;
  {
    std::lock_guard lock(mutex_);
    before = files_;
  }
  auto files = std::make_shared<Files>();
  const std::optional<Stamp> stamp = IndexStamp();
  bool settled = true;
  if (stamp) {
    size_t total = 0;  // every body kept, and the room a brotli body is to take
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    for (auto item = fs::recursive_directory_iterator(dir_, error);
         !error && item != fs::recursive_directory_iterator(); item.increment(error)) {
      if (!item->is_regular_file(error)) continue;
      const uintmax_t size = item->file_size(error);
      if (error || total + size > maxBytes_ || files->size() >= maxFiles_) break;
      // A file written in the last two seconds may be a build still going.
      const auto age = now - item->last_write_time(error);
      if (age >= decltype(age)::zero() && age < std::chrono::seconds(2)) settled = false;
      std::ifstream in(item->path(), std::ios::binary);
      std::string bytes(std::istreambuf_iterator<char>(in), {});
      if (in.bad()) continue;  // unreadable: left out rather than served empty
      const std::string relative = fs::relative(item->path(), dir_, error).generic_string();
      const std::string path = "/play/" + relative;
      const std::string tag = TagOf(bytes);
      const char* type = ContentType(item->path());
      // An unchanged file keeps what was made of it, brotli included.
      if (const auto known = before->find(path);
          known != before->end() && known->second->tag == tag && known->second->type == type) {
        const File& file = *known->second;
        const size_t kept = file.bytes.size() + file.gzip.size() + (file.brotliDue ? file.gzip.size() : file.br.size());
        if (total + kept > maxBytes_) break;
        total += kept;
        (*files)[path] = known->second;
        continue;
      }
      auto file = std::make_shared<File>();
      file->type = type;
      file->tag = tag;
      file->bytes = std::move(bytes);
      total += file->bytes.size();
      if (!Packed(item->path()) && !file->bytes.empty()) {
        std::string gzip = http::GzipCompressed(file->bytes, 9);
        if (gzip.size() < file->bytes.size() && total + 2 * gzip.size() <= maxBytes_) {
          total += 2 * gzip.size();  // brotli's body is smaller than gzip's
          file->gzip = std::move(gzip);
          file->brotliDue = true;
        }
      }
      (*files)[path] = std::move(file);
    }
    if (const auto index = files->find("/play/index.html"); index != files->end()) (*files)["/play/"] = index->second;
    else
      files->clear();
  }
  {
    std::lock_guard lock(mutex_);
    // A brotli body made while this load ran is kept.
    for (auto& [path, file] : *files)
      if (const auto now = files_->find(path);
          file->brotliDue && now != files_->end() && now->second->tag == file->tag && !now->second->brotliDue)
        file = now->second;
    files_ = std::move(files);
    stamp_ = stamp;
    settled_ = settled;
  }
  due_.notify_all();
}

void Site::CompressInBackground() {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::shared_ptr<const File> file;
    due_.wait(lock, [&] {
      if (stopping_) return true;
      for (const auto& [path, each] : *files_)
        if (each->brotliDue) {
          file = each;
          return true;
        }
      return false;
    });
    if (stopping_) return;
    lock.unlock();
    auto done = std::make_shared<File>(*file);
    done->brotliDue = false;
    std::string br = http::BrotliCompressed(file->bytes, 11, &stopping_);
    if (!br.empty() && br.size() < file->gzip.size()) done->br = std::move(br);
    lock.lock();
    // Into the files as they are now, wherever they still hold this one
    // (a load meanwhile keeps an unchanged file as it was).
    auto files = std::make_shared<Files>(*files_);
    for (auto& [path, each] : *files)
      if (each == file) each = done;
    files_ = std::move(files);
  }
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
