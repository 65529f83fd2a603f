// Walking tags: where a walker is on its round, and the reports its two stations hear.
#include "tools/readersim/walk.h"

#include <gtest/gtest.h>

#include <cmath>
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

// A station with a curve of its own: the walkers and held tags it hears follow that curve, the
// other stations keep the monitor's, and each report's distance is the one its RSSI was made
// from.
TEST(WalkTest, StationsWithCurvesOfTheirOwnAndHeldTagsGiveKnownDistances) {
    PopulationConfig config{2, 7000, 7001, 1, 3, 0, 0, 0, 15};
    config.walkers = 2;
    config.noiseDb = 0;
    config.pathLosses = {{1, PathLoss{-40.0, 1.25}}, {3, PathLoss{-20.0, 4.0}}};
    config.held = {{90001, 1, 10.0}, {90002, 2, 5.0}, {90003, 3, 0.5}};
    TagPopulation population(config, 5);
    ASSERT_EQ(population.tags().size(), 5u);
    int heard = 0;
    for (std::int64_t now = 0; now < 30000; now += 100) {
        population.advance(now, nullptr);
        std::uint8_t frame[REPORT_FRAME_MAX];
        const SimTag* tag = nullptr;
        int size = population.nextReport(frame, &tag);
        ReaderCodec::TagReportFields report;
        ASSERT_TRUE(ReaderCodec::decodeTagReport(Frame::check(frame, size), &report));
        PathLoss expected = report.station == 1   ? PathLoss{-40.0, 1.25}
                            : report.station == 3 ? PathLoss{-20.0, 4.0}
                                                  : PathLoss{};
        EXPECT_EQ(report.rssi, static_cast<int>(std::lround(rssiAt(expected, tag->metres))))
            << report.tagId << " at station " << int(report.station);
        if (tag->held) {
            double metres = report.tagId == 90001 ? 10.0 : report.tagId == 90002 ? 5.0 : 0.5;
            EXPECT_EQ(tag->metres, metres);
            ++heard;
        }
    }
    EXPECT_GT(heard, 100);
    // 10 m in the tunnel of station 1: -40 - 12.5 = -52.5 dB, rounded away from zero.
    EXPECT_EQ(population.tags()[2].rssi, -53);
}

// --noise: normal noise of the given standard deviation around the curve.
TEST(WalkTest, NormalNoiseHasTheGivenSpread) {
    for (double sd : {1.0, 3.0, 6.0}) {
        PopulationConfig config{0, 7000, 7000, 1, 1, 0, 0, 0, 15};
        config.normalNoiseDb = sd;
        config.held = {{90001, 1, 10.0}};
        TagPopulation population(config, 11);
        double sum = 0, squares = 0;
        const int n = 4000;
        for (int k = 0; k < n; ++k) {
            std::uint8_t frame[REPORT_FRAME_MAX];
            population.nextReport(frame);
            double off = population.tags()[0].rssi - (-55.0);
            sum += off;
            squares += off * off;
        }
        double mean = sum / n;
        EXPECT_NEAR(mean, 0, 0.1 * sd) << sd;
        // Whole decibels on the wire add a twelfth of a dB squared.
        EXPECT_NEAR(std::sqrt(squares / n - mean * mean), std::sqrt(sd * sd + 1.0 / 12), 0.1 * sd)
            << sd;
    }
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
