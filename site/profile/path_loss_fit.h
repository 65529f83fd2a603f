// The path-loss curve of one place fitted to samples taken at known distances: RSSI falls by
// 10 * exponent dB per decade of distance from rssi1m at one metre. The fit is ordinary least
// squares of RSSI against log10(distance); the residual spread is what a single sample scatters
// around the curve, and what a calibrated distance's error is made from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace site {

// One sample of a calibration file: a tag held `metres` from a station of a reader.
struct CalibrationSample {
    std::string reader;
    std::int32_t station;
    std::uint32_t tagId;
    double metres;
    double rssi;
};

// A place's fitted curve, as the profile keeps it.
struct PlaceCurve {
    std::string reader;
    std::int32_t station = 0;
    double rssi1m = 0;
    double exponent = 0;
    double spreadDb = 0;
    std::int32_t samples = 0;
    std::int32_t distances = 0;  // distinct distances measured
};

// A curve is believable only from three distances on (two always fit exactly) and with an
// exponent that real places show: free space is 2, long tunnels come near 1, cluttered rooms
// and walls reach 4 to 5.
constexpr std::int32_t FIT_DISTANCES_MIN = 3;
constexpr double FIT_EXPONENT_MIN = 1.0;
constexpr double FIT_EXPONENT_MAX = 6.0;

// Fits the samples of one place (all with that reader and station). False with `why` (without
// the place's name) when the samples cannot make a curve of the place.
bool fitPlace(const std::vector<CalibrationSample>& samples, PlaceCurve* curve, std::string* why);

struct FitResult {
    std::vector<PlaceCurve> curves;    // sorted by reader, then station
    std::vector<std::string> refused;  // "reader station S: why", same order
};

// Fits every place the samples name.
FitResult fitPlaces(const std::vector<CalibrationSample>& samples);

// The name of a place in messages: "north station 3".
std::string placeName(const std::string& reader, std::int32_t station);

}  // namespace site
