// The handheld's one source of randomness for its models, seeded from the
// run's seed. Every draw is a pure function of the seed, a stream (which
// model and which quantity) and an index (which conversion, which frame), so
// a draw does not depend on how often or in which order the models are asked:
// the same seed gives the same run whatever the driver reads when.
//
// The mixing is SplitMix64's finaliser over the three words: a few
// multiplications a draw, cheap enough for every register read.
#pragma once

#include <cstdint>

namespace vh {

class RandomSource {
 public:
  static constexpr uint64_t kDefaultSeed = 1;

  explicit RandomSource(uint64_t seed = kDefaultSeed) : seed_(seed) {}
  void reseed(uint64_t seed) { seed_ = seed; }
  uint64_t seed() const { return seed_; }

  // 64 random bits for (stream, index).
  uint64_t bits(uint64_t stream, uint64_t index) const {
    return mix(mix(seed_ ^ mix(stream + 0x9E3779B97F4A7C15ull)) + index);
  }
  // Uniform in [-1, 1).
  double symmetric(uint64_t stream, uint64_t index) const {
    return static_cast<double>(bits(stream, index) >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }

 private:
  static uint64_t mix(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t seed_;
};

}  // namespace vh
