// Walking tags: where a walker is on its round, and the reports its two stations hear.
#include "tools/readersim/walk.h"

#include <gtest/gtest.h>

#include <set>

#include "protocol/frame.h"
#include "tools/readersim/tag_population.h"

namespace {

struct LegCase {
    int first, last;
    std::int64_t elapsedMs;
    int from, to;
    double fraction;
};

TEST(WalkTest, LegsGoOutAlongTheLineAndBack) {
    const LegCase cases[] = {
        {1, 3, 0, 1, 2, 0.0},      {1, 3, 500, 1, 2, 0.5},  {1, 3, 1000, 2, 3, 0.0},
        {1, 3, 1999, 2, 3, 0.999}, {1, 3, 2000, 3, 2, 0.0}, {1, 3, 3250, 2, 1, 0.25},
        {1, 3, 4000, 1, 2, 0.0},   {1, 3, -500, 2, 1, 0.5}, {5, 5, 12345, 5, 5, 0.0},
    };
    for (const LegCase& c : cases) {
        WalkLeg leg = walkLeg(c.first, c.last, 1000, c.elapsedMs);
        EXPECT_EQ(leg.from, c.from) << c.elapsedMs;
        EXPECT_EQ(leg.to, c.to) << c.elapsedMs;
        EXPECT_NEAR(leg.fraction, c.fraction, 1e-9) << c.elapsedMs;
    }
}

TEST(WalkTest, PathLossFollowsTheCurveAndNeverComesCloserThanAMetre) {
    PathLoss monitorCurve;
    EXPECT_DOUBLE_EQ(rssiAt(monitorCurve, 1.0), -30.0);
    EXPECT_DOUBLE_EQ(rssiAt(monitorCurve, 10.0), -55.0);
    EXPECT_DOUBLE_EQ(rssiAt(monitorCurve, 0.2), -30.0);
    EXPECT_DOUBLE_EQ(rssiAt(PathLoss{-40.0, 1.25}, 100.0), -65.0);
    WalkLeg leg{2, 3, 0.25};
    EXPECT_DOUBLE_EQ(distanceFrom(leg, 2), 0.25 * WALK_SPACING_M);
    EXPECT_DOUBLE_EQ(distanceFrom(leg, 3), 0.75 * WALK_SPACING_M);
    EXPECT_DOUBLE_EQ(distanceFrom(WalkLeg{2, 3, 0.0}, 2), 1.0);
}

// One walker, no noise: both ends of its leg hear it, the nearer one louder, and over a round
// it passes every station.
TEST(WalkTest, BothEndsOfALegHearAWalkerTheNearerLouder) {
    PopulationConfig config{1, 7000, 7000, 1, 4, 0, 0, 0, 15};
    config.walkers = 1;
    config.walkSeconds = 10;
    config.noiseDb = 0;
    TagPopulation population(config, 3);
    const SimTag& walker = population.tags()[0];
    std::set<int> stations;
    int louderNearer = 0, pairs = 0;
    for (std::int64_t now = 0; now < 60000; now += 250) {
        population.advance(now, nullptr);
        ReaderCodec::TagReportFields heard[2];
        for (auto& report : heard) {
            std::uint8_t frame[REPORT_FRAME_MAX];
            int size = population.nextReport(frame);
            ReaderCodec::Received received = Frame::check(frame, size);
            ASSERT_EQ(received.result, ReaderCodec::ACCEPTED);
            ASSERT_TRUE(ReaderCodec::decodeTagReport(received, &report));
            EXPECT_EQ(report.tagId, 7000u);
            stations.insert(report.station);
        }
        WalkLeg leg = walkLeg(1, 4, 10000, now - walker.walkStartMs);
        if (leg.fraction < 0.2 || leg.fraction > 0.8) {
            ASSERT_NE(heard[0].station, heard[1].station);
            const auto& near =
                heard[0].station == (leg.fraction < 0.5 ? leg.from : leg.to) ? heard[0] : heard[1];
            const auto& far = &near == &heard[0] ? heard[1] : heard[0];
            louderNearer += near.rssi > far.rssi;
            ++pairs;
        }
    }
    EXPECT_EQ(stations, (std::set<int>{1, 2, 3, 4}));
    EXPECT_GT(pairs, 0);
    EXPECT_EQ(louderNearer, pairs);
}

// Walkers are drawn after the standing tags: a run without walkers is the same as before.
TEST(WalkTest, StandingTagsAreUnchangedByWalkers) {
    PopulationConfig standing{5, 100, 199, 1, 4, 0, 0, 0, 15};
    PopulationConfig mixed = standing;
    mixed.walkers = 2;
    TagPopulation a(standing, 9), b(mixed, 9);
    for (std::size_t k = 2; k < 5; ++k) {
        EXPECT_EQ(a.tags()[k].id, b.tags()[k].id);
        EXPECT_EQ(a.tags()[k].station, b.tags()[k].station);
        EXPECT_FALSE(b.tags()[k].walker);
    }
    EXPECT_TRUE(b.tags()[0].walker);
}

}  // namespace
