// A small seedable generator (splitmix64). Written out here rather than taken from <random>
// because the standard distributions differ between library builds, and a seed must give
// the same run natively and under Wine.
#pragma once
#include <cstdint>

class Prng {
  public:
    explicit Prng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [low, high]; the spans used here are far below 2^63, so the modulo bias
    // is negligible.
    std::int64_t range(std::int64_t low, std::int64_t high) {
        std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<std::int64_t>(next() % span);
    }

    // True with a probability of `percent` in a hundred.
    bool chance(int percent) { return range(0, 99) < percent; }

  private:
    std::uint64_t state_;
};
