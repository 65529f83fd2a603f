// Smoothing of each tag's signal at each place, before it becomes a calibrated distance.
//
// The filter is a one-dimensional Kalman filter on the RSSI in dB, with the signal modelled as
// a random walk. The measurement noise is the place's fitted spread; the walk may gain a fixed
// share of that noise's variance per second, so the filter's pace is the same at every place
// (a standing tag's scatter shrinks to about 0.4 at a report a second; a change is caught up in
// two or three seconds) while its gate and its uncertainty follow each place's own noise. It is
// chosen over a plain exponential average because it weighs each sample by the time since the
// last one (tags report at different rates, and a gap makes the old estimate worth less), its
// uncertainty becomes the distance's error, and it smooths in dB, where the noise is symmetric,
// not in metres, where it is not.
//
// Outliers (a reflection, a body between tag and antenna) are samples further from the estimate
// than `gateSigmas` standard deviations of the expected innovation: they are left out. Several
// in a row are no outlier but a tag that really moved (a door closed, a jump between antennas):
// the filter starts afresh from the latest sample. So a standing tag's value holds still and a
// walking tag's follows within a few reports.
//
// Pure: fed samples with their clock readings; not thread-safe.
#pragma once
#include <cstdint>
#include <unordered_map>

namespace site {

struct SmoothingRules {
    double walkPerSecond = 0.13;  // share of the noise variance the signal may gain a second
    double gateSigmas = 3.0;      // innovations beyond this are outliers
    std::int32_t restartAfterRejects = 3;  // this many outliers in a row: start afresh
    std::int64_t restartAfterMs = 10000;   // silent this long (the monitor's offline rule)
    double noiseFloorDb = 1.0;             // a place fitted with less spread is taken as this
};

struct RssiFilter {
    double rssi = 0;
    double variance = 0;
    std::int64_t lastMs = 0;
    std::int32_t rejectedInRow = 0;
    bool started = false;
};

struct SmoothedRssi {
    double rssi;
    double sdDb;  // the estimate's own standard deviation
};

// One step of the filter with the sample `rssi`, taken at `nowMs`, from a place whose samples
// scatter by `noiseDb`.
SmoothedRssi smoothRssi(const SmoothingRules& rules, RssiFilter& filter, double rssi,
                        double noiseDb, std::int64_t nowMs);

// The filters of every (reader, station, tag) heard, at most `capacity` of them: past it, a new
// series is not smoothed (its samples come back as they are) until silent ones are forgotten.
class RssiSmoother {
  public:
    RssiSmoother(const SmoothingRules& rules, std::size_t capacity);

    SmoothedRssi update(std::int32_t reader, std::int32_t station, std::uint32_t tagId, double rssi,
                        double noiseDb, std::int64_t nowMs);
    // The series' latest estimate; false for one never heard or forgotten.
    bool current(std::int32_t reader, std::int32_t station, std::uint32_t tagId,
                 SmoothedRssi* out) const;
    // Forgets the series silent for the restart time; call it about once a second.
    void forgetSilent(std::int64_t nowMs);
    std::size_t size() const { return filters_.size(); }

  private:
    static std::uint64_t key(std::int32_t reader, std::int32_t station, std::uint32_t tagId);

    SmoothingRules rules_;
    std::size_t capacity_;
    std::unordered_map<std::uint64_t, RssiFilter> filters_;
};

}  // namespace site
