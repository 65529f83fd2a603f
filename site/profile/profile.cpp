/*
 * Looks up, validates and applies calibrated place curves. checkProfile walks the entries in order
 * and stops at the first bad one. calibratedCm inverts a curve to turn a signal strength into
 * centimetres, and calibratedErrorCm runs the same inversion at a weaker signal to size the error.
 */
#include "site/profile/profile.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace site {

const PlaceCurve* Profile::find(const std::string& reader, std::int32_t station) const {
    for (const PlaceCurve& curve : places)
        if (curve.station == station && curve.reader == reader) return &curve;
    return nullptr;
}

bool checkProfile(const Profile& profile, std::string* error) {
    std::set<std::pair<std::string, std::int32_t>> seen;
    for (std::size_t k = 0; k < profile.places.size(); ++k) {
        const PlaceCurve& c = profile.places[k];
        std::string entry = "place " + std::to_string(k + 1);
        std::string why;
        if (c.reader.empty())
            why = "no reader";
        else if (c.station < 0 || c.station > 33)
            why = "station must be 0..33";
        else if (!std::isfinite(c.rssi1m) || c.rssi1m < -128 || c.rssi1m > 127)
            why = "rssi_1m must be -128..127";
        else if (!(c.exponent >= FIT_EXPONENT_MIN && c.exponent <= FIT_EXPONENT_MAX))
            why = "exponent must be 1.0 to 6.0";
        else if (!(c.spreadDb >= 0 && c.spreadDb <= 60))
            why = "spread_db must be 0..60";
        else if (c.samples < 0 || c.distances < 0)
            why = "samples and distances cannot be negative";
        else if (!seen.insert({c.reader, c.station}).second)
            why = "listed twice";
        if (!why.empty()) {
            *error = entry + " (" + placeName(c.reader, c.station) + "): " + why;
            return false;
        }
    }
    return true;
}

namespace {

double metresFor(const PlaceCurve& curve, double rssi) {
    // Inverse of rssi = rssi1m - 10 * exponent * log10(d): with rssi1m -40 and exponent 2, a
    // signal of -60 gives 10^(20/20) = 10 m.
    return std::pow(10.0, (curve.rssi1m - rssi) / (10.0 * curve.exponent));
}

std::int32_t toCm(double metres) {
    double cm = std::round(metres * 100.0);
    // NaN and negative values become 0, and an infinite value is clamped to the maximum.
    if (!(cm >= 0)) return 0;
    return static_cast<std::int32_t>(std::min(cm, static_cast<double>(CALIBRATED_CM_MAX)));
}

}  // namespace

std::int32_t calibratedCm(const PlaceCurve& curve, double rssi) {
    return toCm(metresFor(curve, rssi));
}

std::int32_t calibratedErrorCm(const PlaceCurve& curve, double rssi, double sdDb) {
    double here = metresFor(curve, rssi);
    // Example: on that curve at -60 with sdDb 4, the distance is 10 m here and 15.85 m at -64, so
    // the error is 585 cm. A negative sdDb counts as 0 and gives 0.
    return toCm(metresFor(curve, rssi - std::max(sdDb, 0.0)) - here);
}

}  // namespace site
