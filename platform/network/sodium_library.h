// libsodium, loaded at the first send like libcurl (curl_library.h): a game
// that never sends maps neither.
#pragma once

#include <sodium.h>

#include <string>

namespace board {

// The functions of libsodium the player key needs.
struct Sodium {
  decltype(&sodium_init) init;
  decltype(&randombytes_buf) random_bytes;
  decltype(&crypto_sign_seed_keypair) seed_keypair;
  decltype(&crypto_sign_detached) sign_detached;
};

// Debian's libsodium, loaded at the first call and kept; null with the
// reason in `error`.
const Sodium* LoadSodium(std::string& error);

}  // namespace board
