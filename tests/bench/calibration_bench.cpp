// Calibrated distances against the truth the simulator knows (scripts/bench-calibration.sh).
// A survey of held tags at 1, 2, 5, 10 and 20 m from each of three stations is fitted as
// `calibrate fit` does: a tunnel (the monitor's -30 dBm at 1 m, but exponent 1.25: it carries
// far further), a room behind a wall (5 dB weaker than the monitor's curve, exponent 2.5) and a
// tunnel with a weaker antenna (-40 dBm, 1.25). Then walkers along the three stations report, and
// each report's distance is taken three ways: the monitor's curve, the fitted curve on the raw
// sample, and the fitted curve on the smoothed signal. Printed: the mean absolute error of each and
// the ratios to the monitor's, per station, and a standing tag's jitter (standard deviation of its
// distance) smoothed against raw.
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "site/profile/path_loss_fit.h"
#include "site/profile/profile.h"
#include "site/profile/rssi_smoothing.h"
#include "tags/tag_table.h"
#include "tools/readersim/tag_population.h"

namespace {

const std::vector<StationPathLoss> STATIONS = {
    {1, PathLoss{-30.0, 1.25}}, {2, PathLoss{-35.0, 2.5}}, {3, PathLoss{-40.0, 1.25}}};
const char* const STATION_NAMES[] = {"", "tunnel       ", "room         ", "tunnel, -40 dB"};
const double SURVEY[] = {1, 2, 5, 10, 20};
constexpr int REPORTS_PER_SECOND = 2;  // per tag

PopulationConfig baseConfig(double noiseDb) {
    PopulationConfig config{};
    config.idFirst = 10001;
    config.idLast = 19999;
    config.stationFirst = 1;
    config.stationLast = 3;
    config.silenceSeconds = 15;
    config.normalNoiseDb = noiseDb;
    config.pathLosses = STATIONS;
    return config;
}

// Runs the population for `seconds`, each tag reporting REPORTS_PER_SECOND times a second.
template <typename Heard>
void play(TagPopulation& population, int seconds, Heard heard) {
    auto tags = static_cast<std::int64_t>(population.tags().size());
    std::int64_t stepMs = 1000 / (REPORTS_PER_SECOND * tags);
    if (stepMs < 1) stepMs = 1;
    for (std::int64_t now = 0; now < seconds * 1000LL; now += stepMs) {
        population.advance(now, nullptr);
        std::uint8_t frame[REPORT_FRAME_MAX];
        const SimTag* tag = nullptr;
        if (population.nextReport(frame, &tag) == 0) continue;
        heard(*tag, now);
    }
}

site::Profile survey(double noiseDb, std::uint64_t seed) {
    PopulationConfig config = baseConfig(noiseDb);
    for (const StationPathLoss& station : STATIONS)
        for (double metres : SURVEY)
            config.held.push_back({static_cast<std::uint32_t>(90000 + 100 * station.station +
                                                              static_cast<int>(metres)),
                                   station.station, metres});
    TagPopulation population(config, seed);
    std::vector<site::CalibrationSample> samples;
    // 30 s at each distance, as `calibrate record` takes by default.
    play(population, 30, [&](const SimTag& tag, std::int64_t) {
        samples.push_back({"bench", tag.station, tag.id, tag.metres, double(tag.rssi)});
    });
    site::FitResult fit = site::fitPlaces(samples);
    for (const std::string& refused : fit.refused) std::printf("refused %s\n", refused.c_str());
    site::Profile profile;
    profile.places = fit.curves;
    return profile;
}

struct Errors {
    double monitor = 0, raw = 0, smoothed = 0;
    long count = 0;
};

void walkers(const site::Profile& profile, double noiseDb, std::uint64_t seed) {
    PopulationConfig config = baseConfig(noiseDb);
    config.count = 20;
    config.walkers = 20;
    TagPopulation population(config, seed);
    site::RssiSmoother smoother(site::SmoothingRules{}, 1000);
    std::map<int, Errors> byStation;
    play(population, 600, [&](const SimTag& tag, std::int64_t now) {
        const site::PlaceCurve* curve = profile.find("bench", tag.station);
        if (!curve) return;
        double truth = tag.metres;
        double monitor = distanceForRssi(tag.rssi) / 100.0;
        double raw = site::calibratedCm(*curve, tag.rssi) / 100.0;
        double smoothed =
            site::calibratedCm(
                *curve,
                smoother.update(0, tag.station, tag.id, tag.rssi, curve->spreadDb, now).rssi) /
            100.0;
        Errors& e = byStation[tag.station];
        e.monitor += std::fabs(monitor - truth);
        e.raw += std::fabs(raw - truth);
        e.smoothed += std::fabs(smoothed - truth);
        ++e.count;
    });
    for (const auto& entry : byStation) {
        const Errors& e = entry.second;
        double n = static_cast<double>(e.count);
        std::printf(
            "  walkers, %s station: mean |error| monitor %6.2f m, profile %6.2f m (ratio %.2f), "
            "profile smoothed %6.2f m (ratio %.2f), %ld reports\n",
            STATION_NAMES[entry.first], e.monitor / n, e.raw / n, e.raw / e.monitor, e.smoothed / n,
            e.smoothed / e.monitor, e.count);
    }
}

double deviation(const std::vector<double>& values) {
    double mean = 0;
    for (double v : values) mean += v;
    mean /= static_cast<double>(values.size());
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return std::sqrt(squares / static_cast<double>(values.size()));
}

void standing(const site::Profile& profile, double noiseDb, std::uint64_t seed) {
    for (const StationPathLoss& station : STATIONS) {
        PopulationConfig config = baseConfig(noiseDb);
        config.held = {{95000, station.station, 10.0}};
        TagPopulation population(config, seed);
        const site::PlaceCurve* curve = profile.find("bench", station.station);
        if (!curve) continue;
        site::RssiSmoother smoother(site::SmoothingRules{}, 10);
        std::vector<double> monitor, raw, smoothed;
        int seen = 0;
        play(population, 600, [&](const SimTag& tag, std::int64_t now) {
            double out =
                smoother.update(0, tag.station, tag.id, tag.rssi, curve->spreadDb, now).rssi;
            if (++seen <= 20) return;  // the filter settling
            monitor.push_back(distanceForRssi(tag.rssi) / 100.0);
            raw.push_back(site::calibratedCm(*curve, tag.rssi) / 100.0);
            smoothed.push_back(site::calibratedCm(*curve, out) / 100.0);
        });
        std::printf(
            "  standing at 10 m, %s station: jitter raw %5.2f m, smoothed %5.2f m (ratio %.2f); "
            "the monitor's curve %5.2f m\n",
            STATION_NAMES[station.station], deviation(raw), deviation(smoothed),
            deviation(smoothed) / deviation(raw), deviation(monitor));
    }
}

}  // namespace

int main() {
    for (double noiseDb : {2.0, 3.0}) {
        site::Profile profile = survey(noiseDb, 11);
        std::printf("noise %.0f dB (normal), reports %d a second a tag\n", noiseDb,
                    REPORTS_PER_SECOND);
        for (const site::PlaceCurve& c : profile.places)
            std::printf("  fitted %s station: rssi_1m %.2f dBm, exponent %.3f, spread %.2f dB\n",
                        STATION_NAMES[c.station], c.rssi1m, c.exponent, c.spreadDb);
        walkers(profile, noiseDb, 12);
        standing(profile, noiseDb, 13);
    }
    return 0;
}
