/*
 * Fits path-loss curves to calibration samples. fitPlaces groups samples by reader and station in
 * a std::map, so places come out in key order, and fits each group with fitPlace; each place ends
 * up either as a curve or as a refusal message. fitPlace checks the values and the count of
 * distinct distances, then computes a least-squares line of RSSI against log10 of the distance. It
 * rejects an implausible exponent and finally measures the residual spread.
 */
#include "site/profile/path_loss_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

namespace site {

namespace {

std::string decimal(double value, int digits) {
    // A value that rounds to nothing is told as 0, never as -0.
    if (std::fabs(value) < 0.5 * std::pow(10.0, -digits)) value = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

}  // namespace

std::string placeName(const std::string& reader, std::int32_t station) {
    return reader + " station " + std::to_string(station);
}

bool fitPlace(const std::vector<CalibrationSample>& samples, PlaceCurve* curve, std::string* why) {
    std::set<double> distances;
    for (const CalibrationSample& s : samples) {
        if (!(s.metres > 0) || !std::isfinite(s.metres) || !std::isfinite(s.rssi)) {
            *why = "a sample at " + decimal(s.metres, 2) + " m: distances must be above 0";
            return false;
        }
        distances.insert(s.metres);
    }
    // An empty group, or many samples taken at only two distances, stops here. Passing guarantees
    // at least three samples and sxx > 0 for the division below.
    if (static_cast<std::int32_t>(distances.size()) < FIT_DISTANCES_MIN) {
        *why = "samples at " + std::to_string(distances.size()) +
               " distinct distance(s); measure at " + std::to_string(FIT_DISTANCES_MIN) +
               " or more";
        return false;
    }
    // Centred sums: the samples' own means first, so that large offsets cost no precision.
    double n = static_cast<double>(samples.size());
    double meanX = 0, meanY = 0;
    for (const CalibrationSample& s : samples) {
        meanX += std::log10(s.metres);
        meanY += s.rssi;
    }
    meanX /= n;
    meanY /= n;
    double sxx = 0, sxy = 0;
    for (const CalibrationSample& s : samples) {
        double dx = std::log10(s.metres) - meanX;
        sxx += dx * dx;
        sxy += dx * (s.rssi - meanY);
    }
    // Worked example: -40 at 1 m, -60 at 10 m and -80 at 100 m give meanX 1, meanY -60, sxx 2 and
    // sxy -40, so slope -20, rssi1m -40 and exponent 2.
    double slope = sxy / sxx;  // sxx > 0: three distinct distances
    // This is the line's value at log10(1) = 0, that is, at one metre.
    double rssi1m = meanY - slope * meanX;
    double exponent = -slope / 10.0;
    // The bounds themselves are allowed, whatever the last bit of the arithmetic says.
    constexpr double SLACK = 1e-9;
    // The negated form also refuses a NaN exponent.
    if (!(exponent >= FIT_EXPONENT_MIN - SLACK && exponent <= FIT_EXPONENT_MAX + SLACK)) {
        *why = "exponent " + decimal(exponent, 2) + " is outside " + decimal(FIT_EXPONENT_MIN, 1) +
               " to " + decimal(FIT_EXPONENT_MAX, 1) +
               (exponent < FIT_EXPONENT_MIN
                    ? " (the signal hardly falls with distance: were the distances right?)"
                    : " (the signal falls implausibly fast: were the distances right?)");
        return false;
    }
    double squares = 0;
    for (const CalibrationSample& s : samples) {
        double residual = s.rssi - (rssi1m + slope * std::log10(s.metres));
        squares += residual * residual;
    }
    // Two parameters were fitted: the spread divides by what is left of the samples.
    curve->rssi1m = rssi1m;
    curve->exponent = exponent;
    // Dividing by n - 2 is safe here because the distance check has already ensured at least three
    // samples.
    curve->spreadDb = samples.size() > 2 ? std::sqrt(squares / (n - 2)) : 0.0;
    curve->samples = static_cast<std::int32_t>(samples.size());
    curve->distances = static_cast<std::int32_t>(distances.size());
    return true;
}

FitResult fitPlaces(const std::vector<CalibrationSample>& samples) {
    std::map<std::pair<std::string, std::int32_t>, std::vector<CalibrationSample>> byPlace;
    for (const CalibrationSample& s : samples) byPlace[{s.reader, s.station}].push_back(s);
    FitResult result;
    for (const auto& place : byPlace) {
        PlaceCurve curve;
        std::string why;
        if (fitPlace(place.second, &curve, &why)) {
            curve.reader = place.first.first;
            curve.station = place.first.second;
            result.curves.push_back(curve);
        } else {
            result.refused.push_back(placeName(place.first.first, place.first.second) + ": " + why);
        }
    }
    return result;
}

}  // namespace site
