#include "platform/network/sodium_library.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>

namespace board {

namespace {

template <typename Function>
bool Find(void* library, const char* name, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr && error.empty()) error = std::string("libsodium.so.23: it has no ") + name;
  return function != nullptr;
}

std::optional<Sodium> Open(std::string& error) {
  void* library = dlopen("libsodium.so.23", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "libsodium.so.23: cannot be loaded";
    return std::nullopt;
  }
  Sodium sodium{};
  bool all = true;
  all &= Find(library, "sodium_init", sodium.init, error);
  all &= Find(library, "randombytes_buf", sodium.random_bytes, error);
  all &= Find(library, "crypto_sign_seed_keypair", sodium.seed_keypair, error);
  all &= Find(library, "crypto_sign_detached", sodium.sign_detached, error);
  if (!all) {
    dlclose(library);
    return std::nullopt;
  }
  // sodium_init() is -1 only when the system gives no randomness.
  if (sodium.init() < 0) {
    error = "libsodium cannot start (no source of randomness)";
    dlclose(library);
    return std::nullopt;
  }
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
