// The campaign's one source of randomness: SplitMix64, the same numbers on
// every compiler and library, so that a seed means one schedule forever.
#pragma once

#include <cstdint>

namespace battsim::fuzz {

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  // A stream of its own for each part of a schedule, so that one part's
  // draws never shift another's.
  Rng fork(uint64_t salt) const { return Rng(state_ ^ (0x9E3779B97F4A7C15ull * (salt + 1))); }

  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  int64_t between(int64_t lo, int64_t hi) {
    if (hi <= lo) return lo;
    return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  double real(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(next() >> 11) * 0x1.0p-53); }
  bool chance(double p) { return real(0, 1) < p; }
  template <class T, size_t N> const T& pick(const T (&items)[N]) { return items[next() % N]; }

 private:
  uint64_t state_;
};

}  // namespace battsim::fuzz
