// The tag population, its reports and the malformed datagrams, checked with the monitor's own
// frame validation.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "protocol/frame.h"
#include "tools/readersim/faults.h"
#include "tools/readersim/tag_population.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The population has `count` tags with ids 5000..5999 and stations 3..6. silentPercent sits in the
// eighth position. The other numbers are passed as they stand.
PopulationConfig config(int count, int silentPercent = 0) {
    return {count, 5000, 5999, 3, 6, 10, 50, silentPercent, 15};
}

Bytes nextReport(TagPopulation& population, const SimTag** tag = nullptr) {
    // The buffer is sized to REPORT_FRAME_MAX, then shrunk to the length nextReport returns. A
    // return of 0 leaves an empty Bytes, which the silence test reads as no report.
    Bytes frame(REPORT_FRAME_MAX);
    frame.resize(static_cast<std::size_t>(population.nextReport(frame.data(), tag)));
    return frame;
}

}  // namespace

TEST(TagPopulationTest, ReportsAreFramesTheMonitorAccepts) {
    TagPopulation population(config(300), 7);
    std::set<std::uint32_t> ids;
    std::set<int> extraCounts;
    int lowBattery = 0;
    for (const SimTag& tag : population.tags()) {
        EXPECT_GE(tag.id, 5000u);
        EXPECT_LE(tag.id, 5999u);
        ids.insert(tag.id);
        lowBattery += tag.lowBattery;
    }
    // 300 ids drawn from 1000 possible values must all differ.
    EXPECT_EQ(ids.size(), 300u) << "tag ids must be distinct";
    // Loose bounds, so the seeded draw of low-battery tags passes without being pinned to an exact
    // count.
    EXPECT_GT(lowBattery, 10);
    EXPECT_LT(lowBattery, 60);

    for (int k = 0; k < 600; ++k) {
        const SimTag* tag = nullptr;
        Bytes frame = nextReport(population, &tag);
        ReaderCodec::Received received = Frame::check(frame.data(), static_cast<int>(frame.size()));
        ASSERT_EQ(received.result, ReaderCodec::ACCEPTED);
        ASSERT_EQ(received.type, TagReport);
        // The monitor keeps the report: station in range, state not the dropped 14.
        ReaderCodec::TagReportFields report;
        ASSERT_TRUE(ReaderCodec::decodeTagReport(received, &report));
        int n = report.extraCount;
        extraCounts.insert(n);
        // The payload is 7 fixed bytes plus the extra bytes: an extra count of 3 means a
        // payloadLength of 10.
        EXPECT_EQ(received.payloadLength, 7 + n);
        EXPECT_GE(report.station, 3);
        EXPECT_LE(report.station, 6);
        EXPECT_EQ(TagState::isLowBattery(report.state), tag->lowBattery);
        EXPECT_EQ(report.tagId, tag->id);
        EXPECT_EQ(Bytes(report.extra, report.extra + n), Bytes(tag->extra, tag->extra + n));
        // The RSSI is the frame's last byte, read as signed.
        EXPECT_EQ(report.rssi, static_cast<std::int8_t>(frame.back()));
        EXPECT_EQ(report.rssi, tag->rssi);
        EXPECT_GE(report.rssi, -95);
        EXPECT_LE(report.rssi, -35);
    }
    // Over 600 reports every extra count from 0 to 7 must turn up.
    EXPECT_EQ(extraCounts, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(TagPopulationTest, SameSeedSameRunOtherSeedOtherRun) {
    auto run = [](std::uint64_t seed) {
        TagPopulation population(config(40, 50), seed);
        std::vector<Bytes> reports;
        // 120000 ms in steps of 250 ms gives 480 steps with one report each. nullptr means the
        // silence changes are not collected.
        for (std::int64_t ms = 0; ms < 120000; ms += 250) {
            population.advance(ms, nullptr);
            reports.push_back(nextReport(population));
        }
        return reports;
    };
    // Equal seeds must give byte-identical runs and different seeds must give different runs.
    EXPECT_EQ(run(11), run(11));
    EXPECT_NE(run(11), run(12));
}

TEST(TagPopulationTest, SilentTagsStayQuietLongerThanTheOfflineCountdownThenReturn) {
    // With silentPercent at 100 every tag is eligible to fall silent.
    PopulationConfig withSilences = config(20, 100);
    TagPopulation population(withSilences, 3);
    std::map<std::uint32_t, std::int64_t> silentSince;
    std::set<std::uint32_t> returned;
    std::vector<SilenceChange> changes;
    // 2401 steps of 100 ms cover 0 to 240000 ms.
    for (std::int64_t ms = 0; ms <= 240000; ms += 100) {
        changes.clear();
        population.advance(ms, &changes);
        for (const SilenceChange& change : changes) {
            if (change.silent) {
                EXPECT_GE(change.forMs, 15000);
                silentSince[change.tag->id] = ms;
            } else {
                ASSERT_TRUE(silentSince.count(change.tag->id));
                // Returns are seen between 15000 and 20100 ms after the silence starts, measured
                // on the 100 ms step grid.
                EXPECT_GE(ms - silentSince[change.tag->id], 15000);
                EXPECT_LE(ms - silentSince[change.tag->id], 20100);
                silentSince.erase(change.tag->id);
                returned.insert(change.tag->id);
            }
        }
        // Ten reports per step: every audible tag is heard twice a second.
        for (int k = 0; k < 10; ++k) {
            const SimTag* tag = nullptr;
            // An empty frame means no tag was reported this time.
            if (nextReport(population, &tag).empty()) continue;
            EXPECT_FALSE(silentSince.count(tag->id)) << "tag " << tag->id << " at " << ms;
        }
    }
    // The loop must see all 20 tags both fall silent and come back.
    EXPECT_EQ(returned.size(), 20u) << "every tag should fall silent and come back";
}

TEST(FaultsTest, EachKindFailsItsOwnCheck) {
    TagPopulation population(config(10), 5);
    // The PRNG has a fixed seed, so the damage malform does is the same on every run.
    Prng prng(9);
    struct Case {
        FaultKind kind;
        ReaderCodec::CheckResult expected;
    } cases[] = {
        {FaultKind::BAD_MAGIC, ReaderCodec::BAD_MAGIC},
        {FaultKind::BAD_LENGTH, ReaderCodec::BAD_LENGTH},
        {FaultKind::BAD_CHECKSUM, ReaderCodec::BAD_CHECKSUM},
        {FaultKind::SHORT, ReaderCodec::TOO_SHORT},
    };
    Bytes out(MALFORMED_CAPACITY);
    for (int round = 0; round < 50; ++round) {
        Bytes frame = nextReport(population);
        // Each kind must give exactly its own check result. A SHORT frame must keep at least one
        // byte.
        for (const Case& c : cases) {
            int size =
                malform(c.kind, frame.data(), static_cast<int>(frame.size()), out.data(), prng);
            EXPECT_EQ(Frame::check(out.data(), size).result, c.expected) << faultName(c.kind);
            if (c.kind == FaultKind::SHORT) {
                EXPECT_GE(size, 1);
            }
        }
        // Oversize: right in every other respect, so only the receiver's size limit stops it.
        int size = malform(FaultKind::OVERSIZE, frame.data(), static_cast<int>(frame.size()),
                           out.data(), prng);
        // More than 1024 bytes but within MALFORMED_CAPACITY, and Frame::check still accepts it.
        EXPECT_GT(size, 1024);
        EXPECT_LE(size, MALFORMED_CAPACITY);
        EXPECT_EQ(Frame::check(out.data(), size).result, ReaderCodec::ACCEPTED);
    }
}

TEST(FaultsTest, InjectorHonoursItsShare) {
    TagPopulation population(config(10), 5);
    Bytes frame = nextReport(population);
    Bytes out(MALFORMED_CAPACITY);
    auto malformedOf = [&](int percent) {
        // Each share gets a new injector seeded with 77. maybeMalform returns a size above zero
        // when it writes a malformed frame.
        FaultInjector injector(percent, 77);
        std::set<FaultKind> kinds;
        int malformed = 0;
        for (int k = 0; k < 1000; ++k) {
            FaultKind kind;
            if (injector.maybeMalform(frame.data(), static_cast<int>(frame.size()), out.data(),
                                      &kind) > 0) {
                ++malformed;
                kinds.insert(kind);
            }
        }
        if (percent == 100) {
            // At 100 percent, 1000 tries must use every fault kind at least once.
            EXPECT_EQ(kinds.size(), static_cast<std::size_t>(FAULT_KIND_COUNT));
        }
        return malformed;
    };
    EXPECT_EQ(malformedOf(0), 0);
    EXPECT_EQ(malformedOf(100), 1000);
    int share = malformedOf(30);
    // 30 percent of 1000 is 300, and the window 230..370 leaves room for the seeded draw.
    EXPECT_GT(share, 230);
    EXPECT_LT(share, 370);
}
