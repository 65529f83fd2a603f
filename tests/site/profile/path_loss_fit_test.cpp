// The fit of a place's curve: exact points give back their curve, noisy ones come close, and
// samples that cannot make a believable curve are refused with the place named.
#include "site/profile/path_loss_fit.h"

#include <gtest/gtest.h>

#include "tests/site/profile/noisy_samples.h"

namespace {

const std::vector<double> SURVEY = {1, 2, 5, 10, 20};

TEST(PathLossFit, ExactPointsGiveBackTheirCurve) {
    struct Case {
        double rssi1m, exponent;
        std::vector<double> distances;
    };
    const Case cases[] = {
        {-40.0, 1.25, SURVEY},           // a tunnel
        {-30.0, 2.5, SURVEY},            // the monitor's own curve
        {-55.5, 4.2, {0.5, 3, 7.5}},     // behind a wall, three distances, one under a metre
        {-20.0, 1.0, {1, 100, 1000}},    // the lowest exponent allowed
        {-10.0, 6.0, {1, 1.5, 2, 2.5}},  // the highest
    };
    for (const Case& c : cases) {
        site::PlaceCurve curve;
        std::string why;
        ASSERT_TRUE(site::fitPlace(placeSamples("r", 1, c.rssi1m, c.exponent, c.distances, 3, 0, 1),
                                   &curve, &why))
            << why;
        EXPECT_NEAR(curve.rssi1m, c.rssi1m, 1e-9);
        EXPECT_NEAR(curve.exponent, c.exponent, 1e-9);
        EXPECT_NEAR(curve.spreadDb, 0.0, 1e-9);
        EXPECT_EQ(curve.samples, static_cast<int>(3 * c.distances.size()));
        EXPECT_EQ(curve.distances, static_cast<int>(c.distances.size()));
    }
}

// A survey as a person makes one: 60 samples (30 s at two reports a second) at each of five
// distances, each sample off by normal noise of 3 dB.
TEST(PathLossFit, NoisySamplesComeWithinATenthOfTheExponentAndADecibelOfTheReference) {
    struct Case {
        double rssi1m, exponent;
        std::uint64_t seed;
    };
    const Case cases[] = {{-40.0, 1.25, 1}, {-40.0, 1.25, 2}, {-35.0, 2.5, 3},
                          {-35.0, 2.5, 4},  {-48.0, 3.5, 5},  {-30.0, 2.0, 6}};
    for (const Case& c : cases) {
        site::PlaceCurve curve;
        std::string why;
        ASSERT_TRUE(site::fitPlace(
            placeSamples("r", 1, c.rssi1m, c.exponent, SURVEY, 60, 3.0, c.seed), &curve, &why))
            << why;
        EXPECT_NEAR(curve.exponent, c.exponent, 0.1) << "seed " << c.seed;
        EXPECT_NEAR(curve.rssi1m, c.rssi1m, 1.0) << "seed " << c.seed;
        EXPECT_NEAR(curve.spreadDb, 3.0, 0.3) << "seed " << c.seed;
    }
}

TEST(PathLossFit, SamplesThatMakeNoBelievableCurveAreRefused) {
    struct Case {
        const char* what;
        std::vector<site::CalibrationSample> samples;
        const char* why;  // part of the reason given
    };
    std::vector<site::CalibrationSample> twoDistances =
        placeSamples("r", 1, -40, 2.0, {1, 5}, 20, 1.0, 7);
    std::vector<site::CalibrationSample> oneDistance =
        placeSamples("r", 1, -40, 2.0, {3}, 20, 1.0, 8);
    std::vector<site::CalibrationSample> flat = placeSamples("r", 1, -60, 0.0, SURVEY, 10, 1.0, 9);
    std::vector<site::CalibrationSample> rising =
        placeSamples("r", 1, -80, -2.0, SURVEY, 10, 1.0, 10);
    std::vector<site::CalibrationSample> absurd =
        placeSamples("r", 1, -20, 8.0, SURVEY, 10, 1.0, 11);
    std::vector<site::CalibrationSample> atZero = placeSamples("r", 1, -40, 2.0, SURVEY, 2, 0, 12);
    atZero[0].metres = 0;
    const Case cases[] = {
        {"two distances", twoDistances, "2 distinct distance(s); measure at 3 or more"},
        {"one distance", oneDistance, "1 distinct distance(s)"},
        {"flat", flat, "hardly falls with distance"},
        {"rising", rising, "hardly falls with distance"},
        {"absurd", absurd, "falls implausibly fast"},
        {"zero metres", atZero, "distances must be above 0"},
    };
    for (const Case& c : cases) {
        site::PlaceCurve curve;
        std::string why;
        EXPECT_FALSE(site::fitPlace(c.samples, &curve, &why)) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
}

// Each place is fitted on its own samples; a refused one is named and does not stop the others.
TEST(PathLossFit, PlacesAreFittedApartAndRefusalsNameThePlace) {
    std::vector<site::CalibrationSample> samples;
    auto add = [&](const std::vector<site::CalibrationSample>& more) {
        samples.insert(samples.end(), more.begin(), more.end());
    };
    add(placeSamples("south", 2, -35, 2.5, SURVEY, 2, 0, 1));
    add(placeSamples("north", 1, -40, 1.25, SURVEY, 2, 0, 2));
    add(placeSamples("north", 3, -50, 2.0, {1, 2}, 5, 0, 3));
    add(placeSamples("north", 2, -60, 0.1, SURVEY, 2, 0, 4));
    site::FitResult result = site::fitPlaces(samples);
    ASSERT_EQ(result.curves.size(), 2u);
    EXPECT_EQ(result.curves[0].reader, "north");
    EXPECT_EQ(result.curves[0].station, 1);
    EXPECT_NEAR(result.curves[0].exponent, 1.25, 1e-9);
    EXPECT_EQ(result.curves[1].reader, "south");
    EXPECT_NEAR(result.curves[1].rssi1m, -35, 1e-9);
    ASSERT_EQ(result.refused.size(), 2u);
    EXPECT_EQ(result.refused[0].rfind("north station 2: exponent 0.10 is outside 1.0 to 6.0", 0),
              0u)
        << result.refused[0];
    EXPECT_EQ(result.refused[1].rfind("north station 3: samples at 2 distinct", 0), 0u)
        << result.refused[1];
}

}  // namespace
