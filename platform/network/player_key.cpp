/*
 * Keeps the player's Ed25519 identity on disk as a seed and signs replays with it. Loading reads
 * the seed from the file or, when there is none, draws a random one and links it into place; both
 * halves of the key are then derived from the seed. Signing takes the key that loading gave. Both
 * go through LoadSodium, and without the library they yield no key or no headers.
 */
#include "platform/network/player_key.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "board/core/base64.h"
#include "platform/network/sodium_library.h"

namespace board {

namespace {

constexpr std::string_view kFirstLine = "vuro player key 1\n";

// Exactly 32 bytes of canonical unpadded base64url (43 characters).
std::optional<std::string> Seed32(std::string_view text) { return board::Base64UrlDecode(text, 32); }

// A write may take only part of the bytes, so the rest is offered again. A result of 0 counts as
// failure, or the loop could spin.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

// The same seed gives the same pair every time, so the file needs only the seed. `seed` must hold
// 32 bytes: its length is not passed on.
PlayerKey FromSeed(const Sodium& sodium, std::string_view seed) {
  PlayerKey key;
  key.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
  key.secretKey.resize(crypto_sign_SECRETKEYBYTES);
  sodium.seed_keypair(reinterpret_cast<unsigned char*>(key.publicKey.data()),
                      reinterpret_cast<unsigned char*>(key.secretKey.data()),
                      reinterpret_cast<const unsigned char*>(seed.data()));
  return key;
}

// Puts `text` at `path` unless something is there; false with errno.
bool PlaceNew(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new-" + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, text) && fsync(fd) == 0;
  // close() and unlink() may change errno, by which the caller chooses between another try and
  // giving up.
  const int saved = errno;
  close(fd);
  if (!written) {
    unlink(temporary.c_str());
    errno = saved;
    return false;
  }
  // Never over a key another game made meanwhile: link() fails when the
  // name is taken, where rename() would replace it.
  const bool placed = link(temporary.c_str(), path.c_str()) == 0;
  const int why = errno;
  unlink(temporary.c_str());
  if (!placed) {
    errno = why;
    return false;
  }
  // The new name is an entry of the folder, so the folder is synced too. A bare file name has an
  // empty parent, hence ".". Failure here is ignored: the key is already in place.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace

std::string Base64Url(std::string_view bytes) { return board::Base64UrlEncode(bytes); }

std::string PlayerKeyText(std::string_view seed) { return std::string(kFirstLine) + Base64Url(seed) + "\n"; }

// A whole text is 62 bytes: 18 of first line, 43 of base64url and the final newline, which is
// required.
std::optional<std::string> PlayerKeySeed(std::string_view text) {
  if (text.substr(0, kFirstLine.size()) != kFirstLine) return std::nullopt;
  text.remove_prefix(kFirstLine.size());
  if (text.empty() || text.back() != '\n') return std::nullopt;
  text.remove_suffix(1);
  return Seed32(text);
}

KeyLoad LoadOrMakePlayerKey(const std::string& path) {
  KeyLoad load;
  std::string missing;
  const Sodium* sodium = LoadSodium(missing);
  if (sodium == nullptr) {
    load.problem = "libsodium cannot be loaded (" + missing + ")";
    return load;
  }
  // When the file is missing but PlaceNew then finds the name taken (EEXIST), the second round
  // reads the file that won. Other errors leave the loop at once, with errno kept for the message.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      std::string text(4096, '\0');
      size_t got = 0;
      for (ssize_t n; got < text.size() && (n = read(fd, text.data() + got, text.size() - got)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got += static_cast<size_t>(n);
      }
      close(fd);
      text.resize(got);
      if (const std::optional<std::string> seed = PlayerKeySeed(text)) {
        load.key = FromSeed(*sodium, *seed);
      } else {
        load.problem = path + " is damaged (not a player key); it is left as it is";
      }
      return load;
    }
    if (errno != ENOENT) break;
    std::string seed(crypto_sign_SEEDBYTES, '\0');
    sodium->random_bytes(seed.data(), seed.size());
    if (PlaceNew(path, PlayerKeyText(seed))) {
      load.key = FromSeed(*sodium, seed);
      load.made = true;
      return load;
    }
    if (errno != EEXIST) break;
    // Another game made one first: that one is the player's.
  }
  load.problem = "cannot keep " + path + " (" + std::strerror(errno) + ")";
  return load;
}

std::vector<std::string> SignedHeaders(const PlayerKey& key, std::string_view body) {
  std::string missing;
  const Sodium* sodium = LoadSodium(missing);
  if (sodium == nullptr) return {};
  // An Ed25519 signature is always 64 bytes, so its length is not asked for; it becomes 86
  // characters of base64url, the public key 43.
  std::string signature(crypto_sign_BYTES, '\0');
  sodium->sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                        reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                        reinterpret_cast<const unsigned char*>(key.secretKey.data()));
  return {std::string(kPlayerHeader) + ": " + Base64Url(key.publicKey),
          std::string(kSignatureHeader) + ": " + Base64Url(signature)};
}

}  // namespace board
