// What a place's curve makes of a signal, and the profiles that may not be used.
#include "site/profile/profile.h"

#include <gtest/gtest.h>

namespace {

// Builds a curve with only the fields under test; samples and distances keep their defaults.
site::PlaceCurve curve(const char* reader, int station, double rssi1m, double exponent,
                       double spread) {
    site::PlaceCurve c;
    c.reader = reader;
    c.station = station;
    c.rssi1m = rssi1m;
    c.exponent = exponent;
    c.spreadDb = spread;
    return c;
}

TEST(Profile, DistancesAndErrorsFollowThePlacesCurve) {
    struct Case {
        double rssi1m, exponent, rssi, sd;
        std::int32_t cm, errorCm;
    };
    // Expected distance is 10^((rssi1m - rssi)/(10*exponent)) metres. For example, 12.5 dB over
    // 12.5 gives 10 m, or 1000 cm. At -30.5, 0.5 over 25 gives 1.047 m, or 105 cm, and 1 dB of
    // spread adds 105 * (10^(1/25) - 1), about 10 cm. 20 dB above at exponent 2 gives 0.1 m, and
    // 10^11.8 m is held at CALIBRATED_CM_MAX.
    const Case cases[] = {
        {-40, 1.25, -40, 0, 100, 0},
        {-40, 1.25, -52.5, 0, 1000, 0},
        {-40, 1.25, -52.5, 3, 1000, 738},  // 3 dB in a tunnel: 10^(3/12.5) = 1.738
        {-35, 2.5, -60, 3, 1000, 318},     // the same 3 dB in a room: 10^(3/25) = 1.318
        {-30, 2.5, -30.5, 1, 105, 10},
        {-40, 2.0, -20, 0, 10, 0},                        // closer than a metre
        {-10, 1.0, -128, 0, site::CALIBRATED_CM_MAX, 0},  // beyond any reach: capped
    };
    for (const Case& c : cases) {
        // The curve's spread is 0, so the error comes only from the sd passed in, checked to
        // within 1 cm.
        site::PlaceCurve p = curve("r", 1, c.rssi1m, c.exponent, 0);
        EXPECT_EQ(site::calibratedCm(p, c.rssi), c.cm) << c.rssi1m << " " << c.rssi;
        EXPECT_NEAR(site::calibratedErrorCm(p, c.rssi, c.sd), c.errorCm, 1)
            << c.rssi1m << " " << c.rssi << " " << c.sd;
    }
}

// Lookup needs both reader and station. A known reader at another station and an unknown reader
// both give nullptr.
TEST(Profile, PlacesAreFoundByReaderAndStation) {
    site::Profile profile;
    profile.places = {curve("north", 1, -40, 1.25, 3), curve("south", 1, -35, 2.5, 2)};
    ASSERT_NE(profile.find("south", 1), nullptr);
    EXPECT_EQ(profile.find("south", 1)->exponent, 2.5);
    EXPECT_EQ(profile.find("north", 2), nullptr);
    EXPECT_EQ(profile.find("east", 1), nullptr);
}

TEST(Profile, ProfilesOutOfRangeOrWithAPlaceTwiceAreRefused) {
    struct Case {
        site::PlaceCurve second;
        const char* error;
    };
    // Each bad curve is second in the profile, so messages say place 2, and an empty reader shows
    // as "( station 1)". The same reader and station counts as a duplicate even with a different
    // rssi1m.
    const Case cases[] = {
        {curve("", 1, -40, 2, 1), "place 2 ( station 1): no reader"},
        {curve("b", 34, -40, 2, 1), "station must be 0..33"},
        {curve("b", 1, -200, 2, 1), "rssi_1m must be"},
        {curve("b", 1, -40, 0.5, 1), "exponent must be 1.0 to 6.0"},
        {curve("b", 1, -40, 7, 1), "exponent must be"},
        {curve("b", 1, -40, 2, -1), "spread_db must be"},
        {curve("a", 1, -41, 2, 1), "place 2 (a station 1): listed twice"},
    };
    for (const Case& c : cases) {
        site::Profile profile;
        profile.places = {curve("a", 1, -40, 2, 1), c.second};
        std::string error;
        EXPECT_FALSE(site::checkProfile(profile, &error)) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    site::Profile good;
    // The same reader at two stations is two places and passes.
    good.places = {curve("a", 1, -40, 2, 1), curve("a", 2, -40, 2, 1)};
    std::string error;
    EXPECT_TRUE(site::checkProfile(good, &error)) << error;
}

}  // namespace
