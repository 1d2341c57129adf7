#include "game/exact_trig.h"

#include <cstdint>
#include <cstring>

// The error-free steps (exact_trig.h) need every product and sum rounded on
// its own: the build compiles this file with -ffp-contract=off (no fused
// multiply-add).

namespace exacttrig {

namespace {

// The paths ask for the same couple of thousand arguments again and again
// (the four curves share most of theirs): each value is kept once computed.
class Memo {
 public:
  template <typename Compute>
  double Get(double x, Compute compute) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    for (uint32_t probe = 0, slot = Slot(bits); probe < kProbes; ++probe, slot = (slot + 1) % kSlots) {
      Entry& entry = entries_[slot];
      if (entry.used && entry.bits == bits) return entry.value;
      if (!entry.used) {
        entry = {bits, compute(x), true};
        return entry.value;
      }
    }
    return compute(x);  // crowded: computed again each time, still the same bits
  }

 private:
  static constexpr uint32_t kSlots = 4096;
  static constexpr uint32_t kProbes = 16;
  static uint32_t Slot(uint64_t bits) { return static_cast<uint32_t>((bits * 0x9E3779B97F4A7C15ull) >> 52) % kSlots; }
  struct Entry {
    uint64_t bits;
    double value;
    bool used;
  };
  Entry entries_[kSlots] = {};
};

Memo sines, cosines;

}  // namespace

double Sin(double x) { return sines.Get(x, ComputeSin); }
double Cos(double x) { return cosines.Get(x, ComputeCos); }

}  // namespace exacttrig
