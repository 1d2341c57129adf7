/*
 * Opens libsodium once per process and hands out a table of its functions. The first LoadSodium
 * call does the work, and later calls get the same table or the same failure, without another try.
 */
#include "platform/network/sodium_library.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>

#include "platform/network/loaded_library.h"

namespace board {

namespace {

constexpr const char* kSoname = "libsodium.so.23";

std::optional<Sodium> Open(std::string& error) {
  void* library = OpenLibrary(kSoname, error);
  if (library == nullptr) return std::nullopt;
  Sodium sodium{};
  bool all = true;
  // `&=` does not short-circuit: all four are looked up, and `error` keeps the first one missing.
  all &= FindFunction(library, "sodium_init", sodium.init, error);
  all &= FindFunction(library, "randombytes_buf", sodium.random_bytes, error);
  all &= FindFunction(library, "crypto_sign_seed_keypair", sodium.seed_keypair, error);
  all &= FindFunction(library, "crypto_sign_detached", sodium.sign_detached, error);
  if (!all) {
    error = std::string(kSoname) + ": " + error;
    dlclose(library);
    return std::nullopt;
  }
  // sodium_init() is -1 only when the system gives no randomness.
  if (sodium.init() < 0) {
    error = "libsodium cannot start (no source of randomness)";
    dlclose(library);
    return std::nullopt;
  }
  // The library stays open from here on, since the table points into it.
  return sodium;
}

}  // namespace

const Sodium* LoadSodium(std::string& error) {
  static std::once_flag once;
  static std::optional<Sodium> loaded;
  static std::string failure;
  std::call_once(once, [] { loaded = Open(failure); });
  error = failure;
  return loaded ? &*loaded : nullptr;
}

}  // namespace board
