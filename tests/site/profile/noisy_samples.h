// Samples of a known curve with normal noise, the same on every platform (no <random>
// distributions, whose results differ between library builds).
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "site/profile/path_loss_fit.h"

class NormalNoise {
  public:
    explicit NormalNoise(std::uint64_t seed) : state_(seed) {}

    double next(double sd) {
        // Box-Muller from two uniform draws in (0, 1].
        double u1 = (static_cast<double>(bits() >> 11) + 1.0) / 9007199254740992.0;
        double u2 = (static_cast<double>(bits() >> 11) + 1.0) / 9007199254740992.0;
        return sd * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

  private:
    std::uint64_t bits() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t state_;
};

inline double curveAt(double rssi1m, double exponent, double metres) {
    return rssi1m - 10.0 * exponent * std::log10(metres);
}

// `perDistance` samples at each distance of one place, with noise of `sd` dB.
inline std::vector<site::CalibrationSample> placeSamples(const char* reader, int station,
                                                         double rssi1m, double exponent,
                                                         const std::vector<double>& distances,
                                                         int perDistance, double sd,
                                                         std::uint64_t seed) {
    NormalNoise noise(seed);
    std::vector<site::CalibrationSample> samples;
    for (double d : distances)
        for (int k = 0; k < perDistance; ++k)
            samples.push_back({reader, station, 10001, d,
                               curveAt(rssi1m, exponent, d) + (sd > 0 ? noise.next(sd) : 0.0)});
    return samples;
}
