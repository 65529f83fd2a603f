// A site's calibration profile: the fitted curve of each calibrated place, and what it makes of
// a signal strength. Places the profile does not list keep the monitor's own curve.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "site/profile/path_loss_fit.h"

namespace site {

struct Profile {
    std::vector<PlaceCurve> places;

    // The curve of a place; null when the profile does not cover it.
    const PlaceCurve* find(const std::string& reader, std::int32_t station) const;
};

// A profile as it may be used: every value in range and no place twice. False with `error`
// naming the entry (counted from 1) otherwise.
bool checkProfile(const Profile& profile, std::string* error);

// Centimetres from the curve for a signal strength (a smoothed one may carry decimals), within
// 0..CALIBRATED_CM_MAX.
constexpr std::int32_t CALIBRATED_CM_MAX = 10000000;  // 100 km: far beyond any reader's reach
std::int32_t calibratedCm(const PlaceCurve& curve, double rssi);

// How far the distance may be off when the signal strength is uncertain by `sdDb` (one standard
// deviation): the distance that much weaker a signal would give, less the estimate. Low
// exponents spread a decibel over many metres, so a tunnel's error is wider than a room's.
std::int32_t calibratedErrorCm(const PlaceCurve& curve, double rssi, double sdDb);

}  // namespace site
