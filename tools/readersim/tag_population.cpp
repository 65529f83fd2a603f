#include "tools/readersim/tag_population.h"

#include <cmath>
#include <unordered_set>

namespace {

constexpr int RSSI_LOWEST = -95;
constexpr int RSSI_HIGHEST = -35;
constexpr int RSSI_STEP = 2;
// How long a tag that falls silent reports between two silences, and the spread added to
// the configured silence so that silent tags do not all come back on the same second.
constexpr std::int64_t AUDIBLE_MIN_MS = 20000;
constexpr std::int64_t AUDIBLE_MAX_MS = 60000;
constexpr std::int64_t FIRST_SILENCE_MIN_MS = 10000;
constexpr std::int64_t SILENCE_SPREAD_MS = 5000;

}  // namespace

std::uint8_t reportState(const SimTag& tag) {
    // Bits 1..4 stay clear, so the state never takes the value the monitor drops (14).
    return TagState::encode(tag.extraCount, tag.lowBattery);
}

TagPopulation::TagPopulation(const PopulationConfig& config, std::uint64_t seed)
    : prng_(seed),
      silenceMs_(config.silenceSeconds * 1000),
      stationFirst_(config.stationFirst),
      stationLast_(config.stationLast),
      legMs_(static_cast<std::int64_t>(config.walkSeconds) * 1000),
      noiseDb_(config.noiseDb),
      normalNoiseDb_(config.normalNoiseDb),
      pathLosses_(config.pathLosses) {
    pickIds(config);
    for (SimTag& tag : tags_) {
        tag.station =
            static_cast<std::uint8_t>(prng_.range(config.stationFirst, config.stationLast));
        tag.lowBattery = prng_.chance(config.lowBatteryPercent);
        tag.extraCount = prng_.chance(config.extraBytesPercent)
                             ? static_cast<int>(prng_.range(1, TAG_EXTRA_MAX))
                             : 0;
        for (int k = 0; k < TAG_EXTRA_MAX; ++k)
            tag.extra[k] = k < tag.extraCount ? static_cast<std::uint8_t>(prng_.range(0, 255)) : 0;
        tag.rssi = static_cast<int>(prng_.range(-85, -45));
        tag.fallsSilent = prng_.chance(config.silentPercent);
        tag.silentFromMs = tag.fallsSilent ? prng_.range(FIRST_SILENCE_MIN_MS, AUDIBLE_MAX_MS) : 0;
        tag.silentUntilMs = 0;
    }
    // Walkers start at random points of their round, so they do not move as one crowd.
    std::int64_t round =
        2 * static_cast<std::int64_t>(config.stationLast - config.stationFirst) * legMs_;
    for (std::size_t k = 0; k < tags_.size() && static_cast<int>(k) < config.walkers; ++k) {
        SimTag& tag = tags_[k];
        tag.walker = true;
        tag.walkStartMs = round > 0 ? -prng_.range(0, round - 1) : 0;
        walk(tag);
    }
    for (const HeldTag& held : config.held) {
        SimTag tag{};
        tag.id = held.id;
        tag.station = static_cast<std::uint8_t>(held.station);
        tag.held = true;
        hear(tag, held.metres);
        tags_.push_back(tag);
    }
}

double TagPopulation::noise() {
    if (normalNoiseDb_ < 0) return static_cast<double>(prng_.range(-noiseDb_, noiseDb_));
    // Box-Muller from two uniform draws in (0, 1].
    double u1 = (static_cast<double>(prng_.next() >> 11) + 1.0) / 9007199254740992.0;
    double u2 = (static_cast<double>(prng_.next() >> 11) + 1.0) / 9007199254740992.0;
    return normalNoiseDb_ * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// The sample the tag's station takes of it `metres` away, on the station's curve with noise.
void TagPopulation::hear(SimTag& tag, double metres) {
    tag.metres = metres;
    double rssi = rssiAt(pathLossOf(pathLosses_, tag.station), metres) + noise();
    tag.rssi = static_cast<int>(std::lround(rssi));
    if (tag.rssi < -128) tag.rssi = -128;
    if (tag.rssi > -1) tag.rssi = -1;
}

// Moves a walker to where it is now and lets the other end of its leg hear it next.
void TagPopulation::walk(SimTag& tag) {
    WalkLeg leg = walkLeg(stationFirst_, stationLast_, legMs_, nowMs_ - tag.walkStartMs);
    int station = tag.heardByTo ? leg.to : leg.from;
    tag.heardByTo = !tag.heardByTo;
    tag.station = static_cast<std::uint8_t>(station);
    hear(tag, distanceFrom(leg, station));
}

// Floyd's sampling: `count` distinct ids from the range with one draw each, whatever the
// range's size.
void TagPopulation::pickIds(const PopulationConfig& config) {
    std::int64_t span = static_cast<std::int64_t>(config.idLast) - config.idFirst + 1;
    std::unordered_set<std::int64_t> chosen;
    tags_.reserve(static_cast<std::size_t>(config.count));
    for (std::int64_t j = span - config.count; j < span; ++j) {
        std::int64_t pick = prng_.range(0, j);
        if (!chosen.insert(pick).second) {
            pick = j;
            chosen.insert(j);
        }
        SimTag tag{};
        tag.id = static_cast<std::uint32_t>(config.idFirst + pick);
        tags_.push_back(tag);
    }
}

bool TagPopulation::isSilent(const SimTag& tag, std::int64_t nowMs) {
    return tag.fallsSilent && nowMs >= tag.silentFromMs && nowMs < tag.silentUntilMs;
}

void TagPopulation::advance(std::int64_t nowMs, std::vector<SilenceChange>* changes) {
    nowMs_ = nowMs;
    for (SimTag& tag : tags_) {
        if (!tag.fallsSilent) continue;
        if (tag.silentUntilMs > tag.silentFromMs && nowMs >= tag.silentUntilMs) {
            // The silence is over: schedule the next one.
            tag.silentFromMs = tag.silentUntilMs + prng_.range(AUDIBLE_MIN_MS, AUDIBLE_MAX_MS);
            if (changes) changes->push_back({&tag, false, 0});
        }
        if (tag.silentUntilMs <= tag.silentFromMs && nowMs >= tag.silentFromMs) {
            tag.silentUntilMs = tag.silentFromMs + silenceMs_ + prng_.range(0, SILENCE_SPREAD_MS);
            if (changes) changes->push_back({&tag, true, tag.silentUntilMs - tag.silentFromMs});
        }
    }
}

int TagPopulation::nextReport(std::uint8_t* frame, const SimTag** reported) {
    for (std::size_t tried = 0; tried < tags_.size(); ++tried) {
        SimTag& tag = tags_[cursor_];
        cursor_ = (cursor_ + 1) % tags_.size();
        if (isSilent(tag, nowMs_)) continue;
        if (tag.walker) {
            walk(tag);
        } else if (tag.held) {
            hear(tag, tag.metres);
        } else {
            tag.rssi += static_cast<int>(prng_.range(-RSSI_STEP, RSSI_STEP));
            if (tag.rssi < RSSI_LOWEST) tag.rssi = RSSI_LOWEST;
            if (tag.rssi > RSSI_HIGHEST) tag.rssi = RSSI_HIGHEST;
        }

        auto rssi = static_cast<std::int8_t>(tag.rssi);
        ReaderCodec::TagReportFields report{tag.id, tag.station, reportState(tag),
                                            rssi,   tag.extra,   tag.extraCount};
        if (reported) *reported = &tag;
        return ReaderCodec::encodeTagReport(report, frame);
    }
    return 0;
}
