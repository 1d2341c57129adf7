// libcurl and libsodium are opened only when a board is set (a game
// without one never maps them); both are opened and read here alike.
#pragma once

#include <dlfcn.h>

#include <string>

namespace board {

// `soname`, or null with the loader's reason in `error`.
inline void* OpenLibrary(const char* soname, std::string& error) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : std::string(soname) + ": cannot be loaded";
  }
  return library;
}

// The function `name` of `library` into `function`; on the first one
// missing, `error` names it (the library's name is the caller's to add).
template <typename Function>
bool FindFunction(void* library, const char* name, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr && error.empty()) error = std::string("it has no ") + name;
  return function != nullptr;
}

}  // namespace board
