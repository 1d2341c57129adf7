// The host keys the emulated PC saw pressed and not released. A release
// reaches the PC only for a key held, and losing the focus lets go of the
// held ones alone, so that a recorded session carries real releases only.
// Keys are the backend's own numbers (SDL scan codes, PC make codes).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace machine {

template <size_t kKeys>
class HeldKeys {
 public:
  void Press(size_t key) { held_[key] = true; }

  // Whether `key` was held: only then is its release the PC's.
  bool Release(size_t key) {
    const bool was = held_[key];
    held_[key] = false;
    return was;
  }

  // The held keys, lowest first, all let go.
  std::vector<size_t> ReleaseAll() {
    std::vector<size_t> released;
    for (size_t key = 0; key < kKeys; ++key)
      if (Release(key)) released.push_back(key);
    return released;
  }

 private:
  std::array<bool, kKeys> held_{};
};

}  // namespace machine
