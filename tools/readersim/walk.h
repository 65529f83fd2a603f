// Tags that walk: along the line of stations first..last and back, one leg from a station to
// the next taking a fixed time, heard by both ends of the leg with the signal each end would
// receive at its distance. Pure: the time is passed in, so tests know where a walker is.
#pragma once
#include <cstdint>
#include <vector>

// Metres between two neighbouring stations on a walk.
constexpr double WALK_SPACING_M = 20.0;

// The signal a station receives from a tag `metres` away: rssi1m at one metre, falling by
// 10 * exponent dB per decade. The default is the monitor's own distance curve, so its
// distances match the simulated ones.
struct PathLoss {
    double rssi1m = -30.0;
    double exponent = 2.5;
};
double rssiAt(const PathLoss& loss, double metres);

// A station with a curve of its own (--path-loss); the others keep the default.
struct StationPathLoss {
    int station;
    PathLoss loss;
};
PathLoss pathLossOf(const std::vector<StationPathLoss>& losses, int station);

struct WalkLeg {
    int from;         // the station being left
    int to;           // the station approached (== from when there is only one station)
    double fraction;  // 0 at `from`, up to 1 at `to`
};

// Where a walker is `elapsedMs` into its walk, legs of `legMs` each, starting at stationFirst.
WalkLeg walkLeg(int stationFirst, int stationLast, std::int64_t legMs, std::int64_t elapsedMs);

// The distance in metres from a station on the leg: at least one metre (a tag is never inside
// the antenna).
double distanceFrom(const WalkLeg& leg, int station);
