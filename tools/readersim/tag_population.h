// The tags the simulated reader hears: fixed ids and stations, an RSSI that drifts, some
// with the low-battery bit, some carrying extra bytes, some falling silent for a while.
// Time is passed in (milliseconds since the reader started) so runs and tests are
// reproducible from the seed alone.
#pragma once
#include <cstdint>
#include <vector>

#include "protocol/reader_codec.h"
#include "tools/readersim/prng.h"
#include "tools/readersim/walk.h"

// A tag held `metres` from `station` for as long as the simulator runs (--hold): its samples
// follow the station's curve, so a calibration knows the truth.
struct HeldTag {
    std::uint32_t id;
    int station;
    double metres;
};

struct PopulationConfig {
    int count;
    std::uint32_t idFirst;
    std::uint32_t idLast;
    int stationFirst;
    int stationLast;
    int lowBatteryPercent;
    int extraBytesPercent;
    int silentPercent;
    int silenceSeconds;
    // The first `walkers` tags walk from station to station instead of standing at one.
    int walkers = 0;
    int walkSeconds = 15;
    int noiseDb = 2;  // walkers' and held tags' samples scatter evenly by up to this many dB,
    // unless normalNoiseDb is set (>= 0): then by normal noise of that standard deviation.
    double normalNoiseDb = -1;
    std::vector<StationPathLoss> pathLosses = {};
    // Tags standing at a known distance from a station, reported beside the `count` others.
    std::vector<HeldTag> held = {};
};

struct SimTag {
    std::uint32_t id;
    std::uint8_t station;
    bool lowBattery;
    int extraCount;
    std::uint8_t extra[TAG_EXTRA_MAX];
    int rssi;
    bool fallsSilent;
    std::int64_t silentFromMs;   // start of the next (or current) silence
    std::int64_t silentUntilMs;  // end of the current silence; <= silentFromMs between them
    bool walker;
    std::int64_t walkStartMs;  // where on its round the walker was at time 0 (negative)
    bool heardByTo;            // which end of its leg hears the walker's next report
    bool held;
    double metres;  // walkers and held tags: the distance of the last report, from its station
};

// A tag that began or ended a silence.
struct SilenceChange {
    const SimTag* tag;
    bool silent;
    std::int64_t forMs;  // length of the silence that began
};

class TagPopulation {
  public:
    TagPopulation(const PopulationConfig& config, std::uint64_t seed);

    // Moves the silence schedule on to `nowMs`; reports each change in `changes` if given.
    void advance(std::int64_t nowMs, std::vector<SilenceChange>* changes);

    // The next audible tag's report, round robin, with its RSSI moved a little. Returns the
    // frame size, or 0 when every tag is silent. `frame` holds REPORT_FRAME_MAX bytes.
    int nextReport(std::uint8_t* frame, const SimTag** reported = nullptr);

    const std::vector<SimTag>& tags() const { return tags_; }

  private:
    static bool isSilent(const SimTag& tag, std::int64_t nowMs);
    void walk(SimTag& tag);
    void hear(SimTag& tag, double metres);
    double noise();
    void pickIds(const PopulationConfig& config);

    std::vector<SimTag> tags_;
    Prng prng_;
    std::int64_t nowMs_ = 0;
    std::size_t cursor_ = 0;
    int silenceMs_;
    int stationFirst_;
    int stationLast_;
    std::int64_t legMs_;
    int noiseDb_;
    double normalNoiseDb_;
    std::vector<StationPathLoss> pathLosses_;
};

// The state byte of a report: extra-byte count in bits 7..5, low battery in bit 0.
std::uint8_t reportState(const SimTag& tag);
