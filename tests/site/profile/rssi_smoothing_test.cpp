// The smoothing of a tag's signal at a place: still when the tag stands, following when it
// walks, deaf to single outliers, fresh after a silence.
#include "site/profile/rssi_smoothing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/site/profile/noisy_samples.h"

namespace {

double sd(const std::vector<double>& values) {
    double mean = 0;
    for (double v : values) mean += v;
    mean /= static_cast<double>(values.size());
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return std::sqrt(squares / static_cast<double>(values.size()));
}

// A standing tag with normal noise: the smoothed signal scatters at most half as much as the raw
// one, at the report intervals tags use, and stays centred on the truth.
TEST(RssiSmoothing, AStandingTagHoldsStill) {
    struct Case {
        double noiseDb;
        std::int64_t intervalMs;
    };
    const Case cases[] = {{3.0, 1000}, {3.0, 2000}, {3.0, 500}, {1.5, 1000}, {6.0, 1000}};
    for (const Case& c : cases) {
        site::SmoothingRules rules;
        site::RssiFilter filter;
        NormalNoise noise(42);
        std::vector<double> raw, smoothed;
        for (int k = 0; k < 600; ++k) {
            double sample = -60 + noise.next(c.noiseDb);
            double out = site::smoothRssi(rules, filter, sample, c.noiseDb, k * c.intervalMs).rssi;
            if (k < 20) continue;  // settling
            raw.push_back(sample);
            smoothed.push_back(out);
        }
        double mean = 0;
        for (double v : smoothed) mean += v;
        mean /= static_cast<double>(smoothed.size());
        EXPECT_LE(sd(smoothed), 0.5 * sd(raw)) << c.noiseDb << " dB every " << c.intervalMs;
        EXPECT_NEAR(mean, -60, 0.5) << c.noiseDb << " dB every " << c.intervalMs;
    }
}

// A walking tag's signal falls steadily (2 dB a second, a tag walking away from a near
// station); the smoothed one keeps within a few reports' worth of it.
TEST(RssiSmoothing, AWalkingTagIsFollowed) {
    site::SmoothingRules rules;
    site::RssiFilter filter;
    NormalNoise noise(7);
    double worst = 0;
    for (int k = 0; k < 40; ++k) {
        double truth = -45 - 2.0 * k;
        double out = site::smoothRssi(rules, filter, truth + noise.next(1.0), 1.0, k * 1000).rssi;
        if (k >= 5) worst = std::max(worst, std::fabs(out - truth));
    }
    EXPECT_LT(worst, 3 * 2.0 + 2.0);  // behind by at most three reports' change, plus noise
}

// A jump (a door shut between tag and antenna) is not an outlier once it lasts: the filter
// takes the new level after a few reports. A single wild sample moves nothing.
TEST(RssiSmoothing, OutliersAreLeftOutButAJumpIsTaken) {
    site::SmoothingRules rules;
    site::RssiFilter filter;
    for (int k = 0; k < 10; ++k) site::smoothRssi(rules, filter, -50, 2.0, k * 1000);
    EXPECT_NEAR(site::smoothRssi(rules, filter, -80, 2.0, 10000).rssi, -50, 0.01);
    EXPECT_NEAR(site::smoothRssi(rules, filter, -50, 2.0, 11000).rssi, -50, 0.01);
    std::vector<double> after;
    for (int k = 0; k < 3; ++k)
        after.push_back(site::smoothRssi(rules, filter, -75, 2.0, 12000 + k * 1000).rssi);
    EXPECT_NEAR(after[0], -50, 0.01);
    EXPECT_NEAR(after[2], -75, 0.01) << "the third report in a row starts afresh";
}

TEST(RssiSmoothing, ASilenceOrAClockSteppingBackIsHandled) {
    site::SmoothingRules rules;
    site::RssiFilter filter;
    for (int k = 0; k < 10; ++k) site::smoothRssi(rules, filter, -50, 2.0, k * 1000);
    // Ten seconds without a report: the tag may be anywhere, so the next sample is the estimate.
    site::SmoothedRssi fresh = site::smoothRssi(rules, filter, -62, 2.0, 19000);
    EXPECT_EQ(fresh.rssi, -62);
    EXPECT_NEAR(fresh.sdDb, 2.0, 1e-9);
    // A clock set back adds no uncertainty and breaks nothing.
    site::SmoothedRssi back = site::smoothRssi(rules, filter, -62, 2.0, 5000);
    EXPECT_EQ(back.rssi, -62);
    EXPECT_LT(back.sdDb, 2.0);
}

// A place fitted with a small spread is smoothed less than a noisy one: its gain is higher.
TEST(RssiSmoothing, TheUncertaintyFollowsThePlacesSpread) {
    site::SmoothingRules rules;
    site::RssiFilter quiet, noisy;
    site::SmoothedRssi q{}, n{};
    for (int k = 0; k < 30; ++k) {
        q = site::smoothRssi(rules, quiet, -50, 1.0, k * 1000);
        n = site::smoothRssi(rules, noisy, -50, 4.0, k * 1000);
    }
    EXPECT_LT(q.sdDb, n.sdDb);
    EXPECT_LT(n.sdDb, 4.0);
}

TEST(RssiSmoother, EachTagAndPlaceHasItsOwnSeriesUpToTheCapacity) {
    site::SmoothingRules rules;
    site::RssiSmoother smoother(rules, 3);
    smoother.update(0, 1, 10001, -50, 2, 0);
    smoother.update(1, 1, 10001, -70, 2, 0);  // another reader's station 1
    smoother.update(0, 2, 10001, -60, 2, 0);  // another station
    smoother.update(0, 1, 10001, -52, 2, 1000);
    site::SmoothedRssi out{};
    ASSERT_TRUE(smoother.current(1, 1, 10001, &out));
    EXPECT_EQ(out.rssi, -70);
    ASSERT_TRUE(smoother.current(0, 1, 10001, &out));
    EXPECT_GT(out.rssi, -52);
    EXPECT_LT(out.rssi, -50);
    // Full: a fourth series gets its samples back as they are, and keeps no state.
    site::SmoothedRssi unsmoothed = smoother.update(0, 3, 10001, -90, 2.5, 1000);
    EXPECT_EQ(unsmoothed.rssi, -90);
    EXPECT_EQ(unsmoothed.sdDb, 2.5);
    EXPECT_FALSE(smoother.current(0, 3, 10001, &out));
    // The silent series are forgotten, which makes room.
    smoother.forgetSilent(10500);
    EXPECT_EQ(smoother.size(), 1u);
    EXPECT_FALSE(smoother.current(1, 1, 10001, &out));
    smoother.update(0, 3, 10001, -90, 2.5, 10500);
    EXPECT_TRUE(smoother.current(0, 3, 10001, &out));
}

}  // namespace
