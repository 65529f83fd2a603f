/*
 * Smooths each (reader, station, tag) series of RSSI samples with a one-dimensional filter whose
 * state is an RssiFilter kept per series. smoothRssi is the single filter step, and RssiSmoother
 * finds or creates the filter for a series by a packed 64-bit key before calling it. update feeds
 * samples and current reads the latest estimate without changing it. forgetSilent drops filters
 * idle for the restart time, which also frees room under the capacity limit.
 */
#include "site/profile/rssi_smoothing.h"

#include <algorithm>
#include <cmath>

namespace site {

SmoothedRssi smoothRssi(const SmoothingRules& rules, RssiFilter& filter, double rssi,
                        double noiseDb, std::int64_t nowMs) {
    // The variance r is the squared noise, so a 2 dB place gives r = 4.
    double noise = std::max(noiseDb, rules.noiseFloorDb);
    double r = noise * noise;
    // A clock that steps back counts as no time passed.
    std::int64_t elapsedMs = std::max<std::int64_t>(nowMs - filter.lastMs, 0);
    bool fresh = !filter.started || elapsedMs >= rules.restartAfterMs;
    if (!fresh) {
        // The prior variance grows linearly with elapsed time. For example, variance 1, r 4, walk
        // 0.13 and 1000 ms give predicted = 1 + 0.52 = 1.52 and expected = 5.52.
        double predicted =
            filter.variance + rules.walkPerSecond * r * static_cast<double>(elapsedMs) / 1000.0;
        double innovation = rssi - filter.rssi;
        double expected = predicted + r;
        filter.lastMs = nowMs;
        // Squared comparison avoids a square root: with expected 5.52 and 3 sigmas, a sample more
        // than about 7.05 dB from the estimate is gated out.
        if (innovation * innovation > rules.gateSigmas * rules.gateSigmas * expected) {
            // Left out, but the estimate grows less certain with the time that passed.
            filter.variance = predicted;
            // The held estimate is returned until the rejection count reaches restartAfterRejects
            // (the third in a row by default), which then falls through to a restart from that
            // sample.
            if (++filter.rejectedInRow < rules.restartAfterRejects)
                return {filter.rssi, std::sqrt(filter.variance)};
            fresh = true;
        } else {
            // The gain lies between 0 and 1: predicted 1.52 over expected 5.52 gives about 0.275,
            // moving the estimate that share of the innovation and leaving variance about 1.10.
            double gain = predicted / expected;
            filter.rssi += gain * innovation;
            filter.variance = (1.0 - gain) * predicted;
            filter.rejectedInRow = 0;
        }
    }
    // A restart trusts the sample alone, so the reported deviation equals the place's (floored)
    // noise.
    if (fresh) {
        filter.started = true;
        filter.rssi = rssi;
        filter.variance = r;
        filter.lastMs = nowMs;
        filter.rejectedInRow = 0;
    }
    return {filter.rssi, std::sqrt(filter.variance)};
}

RssiSmoother::RssiSmoother(const SmoothingRules& rules, std::size_t capacity)
    : rules_(rules), capacity_(capacity) {
    filters_.reserve(capacity);
}

// The reader's low 16 bits go in bits 48 to 63, the station's low 16 bits in bits 32 to 47 and the
// tag id in the low 32 bits.
std::uint64_t RssiSmoother::key(std::int32_t reader, std::int32_t station, std::uint32_t tagId) {
    return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(reader)) << 48) |
           (static_cast<std::uint64_t>(static_cast<std::uint16_t>(station)) << 32) | tagId;
}

SmoothedRssi RssiSmoother::update(std::int32_t reader, std::int32_t station, std::uint32_t tagId,
                                  double rssi, double noiseDb, std::int64_t nowMs) {
    std::uint64_t k = key(reader, station, tagId);
    auto found = filters_.find(k);
    if (found == filters_.end()) {
        // With the table full, a new series gets its raw sample back, with the floored noise as
        // its deviation, and no filter is stored.
        if (filters_.size() >= capacity_) return {rssi, std::max(noiseDb, rules_.noiseFloorDb)};
        found = filters_.emplace(k, RssiFilter{}).first;
    }
    return smoothRssi(rules_, found->second, rssi, noiseDb, nowMs);
}

bool RssiSmoother::current(std::int32_t reader, std::int32_t station, std::uint32_t tagId,
                           SmoothedRssi* out) const {
    auto found = filters_.find(key(reader, station, tagId));
    if (found == filters_.end() || !found->second.started) return false;
    *out = {found->second.rssi, std::sqrt(found->second.variance)};
    return true;
}

void RssiSmoother::forgetSilent(std::int64_t nowMs) {
    for (auto at = filters_.begin(); at != filters_.end();) {
        // The same threshold as a restart in smoothRssi, so a dropped filter would have started
        // afresh on its next sample anyway.
        if (nowMs - at->second.lastMs >= rules_.restartAfterMs)
            at = filters_.erase(at);
        else
            ++at;
    }
}

}  // namespace site
