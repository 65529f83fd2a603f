#include "tags/tag_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/thread.h"
#include "tests/support/eventually.h"
#include "tests/tags/table_fixture.h"

class TagTableTest : public TableFixture {
  protected:
    void report(std::uint32_t tagId, int station, std::int8_t rssi, std::uint8_t state = 0,
                const std::uint8_t* extra = nullptr, int extraCount = 0) {
        table.upsert(tagId, station, state, rssi, extra, extraCount);
    }

    std::int32_t distanceOfOneSample(std::int8_t rssi) {
        table.restart();
        report(1, 0, rssi);
        return table.rowView(0).distance;
    }

    void agePasses(int passes) {
        for (int k = 0; k < passes; ++k) ASSERT_TRUE(table.age());
    }
};

TEST_F(TagTableTest, DistanceReferenceValues) {
    struct Case {
        int rssi;
        std::int32_t full;
        std::int32_t lite;
    } cases[] = {
        {127, 0, 0},
        {0, 0, 0},
        {-8, 0, 0},
        {-9, 14, 3},
        {-10, 15, 6},
        {-11, 17, 10},
        {-14, 22, 20},
        {-19, 36, 36},
        {-20, 39, 40},
        {-21, 43, 43},
        {-30, 100, 100},
        {-40, 251, 251},
        {-55, 1000, 1000},
        {-70, 3981, 3981},
        {-80, 10000, 10000},
        {-100, 63095, 63095},
        {-105, 100000, 100000},
        {-109, 144544, 144544},
        {-128, 831763, 831763},
    };
    for (const Case& c : cases) {
#ifdef TAGMON_LITE
        EXPECT_EQ(distanceOfOneSample(static_cast<std::int8_t>(c.rssi)), c.lite) << c.rssi;
#else
        EXPECT_EQ(distanceOfOneSample(static_cast<std::int8_t>(c.rssi)), c.full) << c.rssi;
#endif
    }
}

TEST_F(TagTableTest, SortedInsertionKeepsFirstSeenOrderForEqualIds) {
    report(500, 3, -40);
    report(0x80000000u, 1, -40);  // unsigned order: after 500
    report(500, 1, -40);          // same id, other station: after the first 500
    report(7, 9, -40);            // below all: index 0
    report(0xFFFFFFFFu, 0, -40);
    report(500, 3, -41);  // known key: an update, no new record
    ASSERT_EQ(table.count(), 5);
    const std::pair<std::uint32_t, int> expected[] = {
        {7, 9}, {500, 3}, {500, 1}, {0x80000000u, 1}, {0xFFFFFFFFu, 0}};
    for (int k = 0; k < 5; ++k) {
        TagRowView row = table.rowView(k);
        EXPECT_EQ(row.index, k);
        EXPECT_EQ(row.tagId, expected[k].first) << k;
        EXPECT_EQ(row.station, expected[k].second) << k;
    }
    EXPECT_EQ(table.rowView(1).activeCount, 2);
    EXPECT_EQ(table.rowView(2).activeCount, 1);
}

TEST_F(TagTableTest, DistanceUsesStrongestValidSampleOfTheRing) {
    report(1, 0, -60);
    EXPECT_EQ(table.rowView(0).distance, 1584);  // one sample: only rssi[0] counts
    report(1, 0, -45);
    report(1, 0, -70);
    EXPECT_EQ(table.rowView(0).distance, 398);  // -45 of -60, -45, -70
    report(1, 0, -80);                          // wraps: overwrites -60
    report(1, 0, -80);                          // overwrites -45; -70 is still in the ring
    EXPECT_EQ(table.rowView(0).distance, 3981);
}

TEST_F(TagTableTest, ExtraBytesAreKeptUntilAReportCarriesNew) {
    const std::uint8_t first[3] = {0x01, 0x02, 0x0A};
    const std::uint8_t second[1] = {0xEE};
    report(1, 0, -40, 0x60, first, 3);
    report(1, 0, -40, 0x00, nullptr, 0);
    TagRowView row = table.rowView(0);
    EXPECT_EQ(row.state, 0x00);
    EXPECT_EQ(row.extra[0], 0x01);
    EXPECT_EQ(row.extra[2], 0x0A);
    report(1, 0, -40, 0x21, second, 1);
    row = table.rowView(0);
    EXPECT_EQ(row.extra[0], 0xEE);
    EXPECT_EQ(row.extra[1], 0x02);  // only the carried bytes are replaced
    const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    report(2, 0, -40, 0xE0, eight, 8);  // never more than seven are taken
    EXPECT_EQ(table.rowView(1).extra[6], 7);
}

// The copies a console program reads: one row by key, or every row under one hold of the lock,
// each with the sample its distance comes from.
TEST_F(TagTableTest, RowsByKeyAndWholeTableCarryTheStrongestSample) {
    report(9, 1, -60);
    report(9, 1, -45);
    report(9, 1, -70);
    report(4, 2, -30);
    TagRowView row;
    ASSERT_TRUE(table.findRow(9, 1, &row));
    EXPECT_EQ(row.index, 1);
    EXPECT_EQ(row.strongestRssi, -45);
    EXPECT_EQ(row.distance, 398);
    EXPECT_FALSE(table.findRow(9, 2, &row));

    TagRowView rows[3];
    ASSERT_EQ(table.rowViews(0, 3, rows), 2);
    EXPECT_EQ(rows[0].tagId, 4u);
    EXPECT_EQ(rows[0].strongestRssi, -30);
    EXPECT_EQ(rows[1].tagId, 9u);
    EXPECT_EQ(table.rowViews(0, 1, rows), 1);

    agePasses(10);  // offline: no sample counts any more
    ASSERT_TRUE(table.findRow(9, 1, &row));
    EXPECT_EQ(row.distance, DISTANCE_OFFLINE);
    EXPECT_EQ(row.strongestRssi, RSSI_NONE);
}

TEST_F(TagTableTest, AgeingTestsBeforeItCountsDown) {
    report(1, 0, -30);
    agePasses(9);
    EXPECT_EQ(table.rowView(0).distance, 100);
    agePasses(1);  // countdown 1 -> 0: offline from now, yet counted online this pass
    EXPECT_EQ(table.rowView(0).distance, DISTANCE_OFFLINE);
    EXPECT_EQ(table.offlineCount(), 0);
    EXPECT_EQ(table.rowView(0).activeCount, 1);
    agePasses(1);
    EXPECT_EQ(table.offlineCount(), 1);
    EXPECT_EQ(table.rowView(0).activeCount, 0);
    agePasses(1);
    EXPECT_EQ(table.offlineCount(), 1);  // recounted, not accumulated

    report(1, 0, -55);  // back: one fresh sample, the old ring is forgotten
    TagRowView row = table.rowView(0);
    EXPECT_EQ(row.activeCount, 1);
    EXPECT_EQ(row.distance, 1000);
    agePasses(1);
    EXPECT_EQ(table.offlineCount(), 0);
}

TEST_F(TagTableTest, HaltStopsAgeingAndRestartEmpties) {
    report(1, 0, -30);
    table.halt();
    for (int k = 0; k < 20; ++k) EXPECT_FALSE(table.age());
    EXPECT_EQ(table.rowView(0).distance, 100);  // still online: no countdown moved
    EXPECT_EQ(table.count(), 1);                // records stay for paging
    table.restart();
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.offlineCount(), 0);
    EXPECT_TRUE(table.age());
}

// The receive thread of a new run can deliver a report before the table is restarted for
// it: such a report must neither land in the old picture nor race with the emptying.
TEST_F(TagTableTest, ReportsBeforeTheRestartOfARunAreDropped) {
    report(1, 0, -30);
    table.halt();
    report(2, 0, -30);
    EXPECT_EQ(table.count(), 1);  // the stopped picture stays as it was

    std::atomic<bool> restarted{false};
    std::atomic<int> afterRestart{0};
    std::thread receiver([&] {
        for (int k = 0; afterRestart < 50; ++k) {
            bool seen = restarted;
            report(static_cast<std::uint32_t>(100 + k % 50), 1, -40);
            if (seen) ++afterRestart;
        }
    });
    os::sleepMs(1);
    table.restart();
    restarted = true;
    receiver.join();
    ASSERT_GT(table.count(), 0);
    for (int k = 0; k < table.count(); ++k) EXPECT_GE(table.rowView(k).tagId, 100u);
}

TEST_F(TagTableTest, FullTableDropsNewKeysButUpdatesKnownOnes) {
    for (int k = 0; k < TAG_CAPACITY; ++k) report(static_cast<std::uint32_t>(k * 2), 0, -40);
    ASSERT_EQ(table.count(), TAG_CAPACITY);
    report(1, 0, -40);  // would sort near the front
    report(0, 1, -40);
    EXPECT_EQ(table.count(), TAG_CAPACITY);
    EXPECT_EQ(table.rowView(1).tagId, 2u);
    report(2, 0, -30);
    EXPECT_EQ(table.rowView(1).activeCount, 2);
    EXPECT_EQ(table.rowView(1).distance, 100);
}

// The capacities as the operator knows them, written out: a lite table of 2000 would silently
// drop a third of a big site, and a test against the capacity constant would not see it.
TEST(TagTableCapacity, HoldsExactlyItsNumberOfRecords) {
#ifdef TAGMON_LITE
    constexpr std::int32_t BUILD_CAPACITY = 3000;
#else
    constexpr std::int32_t BUILD_CAPACITY = 1000;
#endif
    struct Case {
        const char* name;
        std::unique_ptr<TagTable> table;
        std::int32_t holds;
    } cases[] = {
        {"the build's own", std::make_unique<TagTable>(), BUILD_CAPACITY},
        {"five", std::make_unique<TagTable>(5), 5},
        {"one", std::make_unique<TagTable>(1), 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagTable& table = *c.table;
        EXPECT_EQ(table.capacity(), c.holds);
        table.restart();
        // Descending ids: every insert lands in front and moves the whole table.
        const std::uint32_t first = static_cast<std::uint32_t>(c.holds) + 100;
        for (std::uint32_t id = first; id > 0; --id) table.upsert(id, 1, 0, -40, nullptr, 0);
        ASSERT_EQ(table.count(), c.holds);
        EXPECT_EQ(table.rowView(0).tagId, first - static_cast<std::uint32_t>(c.holds) + 1);
        EXPECT_EQ(table.rowView(c.holds - 1).tagId, first);
        table.upsert(first, 1, 0, -30, nullptr, 0);  // a known key still updates
        EXPECT_EQ(table.rowView(c.holds - 1).activeCount, 2);
    }
}

#ifdef TAGMON_LITE
// The lite table holds its lock over the search as well, so it may be restarted while its
// receive thread goes on reporting: the one case where that lock matters (the full table's
// search runs unlocked and is restarted only halted, its receive thread ended). Every picture
// must be sorted with each key once, and ThreadSanitizer must see no race.
TEST_F(TagTableTest, LiteTableRestartedWhileReportsKeepArriving) {
    const std::uint32_t keys = TAG_CAPACITY + 2000;  // inserts, updates and a full table
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        for (std::uint32_t k = 0; !done; ++k)
            report((k * 7919u) % keys, static_cast<int>(k % 3), -50);
    });
    std::vector<TagRowView> rows(TAG_CAPACITY);
    for (int round = 0; round < 100 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each restart comes while the table fills: the receiver is inside upsert.
        ASSERT_TRUE(eventually([&] { return table.count() >= 64; }, 10000));
        table.restart();
        table.age();
        std::int32_t copied = table.rowViews(0, TAG_CAPACITY, rows.data());
        ASSERT_LE(copied, TAG_CAPACITY);
        std::set<std::pair<std::uint32_t, int>> seen;
        for (std::int32_t k = 0; k < copied; ++k) {
            if (k > 0) {
                EXPECT_LE(rows[k - 1].tagId, rows[k].tagId);
            }
            EXPECT_TRUE(seen.insert({rows[k].tagId, rows[k].station}).second);
        }
    }
    done = true;
    receiver.join();
}
#endif

TEST_F(TagTableTest, RowViewsCopyTheRowsThatExistInARange) {
    for (std::uint32_t id = 1; id <= 20; ++id) report(id * 10, 1, -40);
    struct Case {
        std::int32_t first;
        std::int32_t rows;
        std::int32_t copied;
    } cases[] = {{0, 12, 12}, {12, 12, 8}, {19, 12, 1}, {20, 12, 0}, {-1, 12, 0}, {5, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("first " + std::to_string(c.first) + ", rows " + std::to_string(c.rows));
        TagRowView views[13] = {};
        views[c.copied].index = -7;  // must stay untouched
        ASSERT_EQ(table.rowViews(c.first, c.rows, views), c.copied);
        for (std::int32_t k = 0; k < c.copied; ++k) {
            TagRowView one = table.rowView(c.first + k);
            EXPECT_EQ(views[k].index, c.first + k);
            EXPECT_EQ(views[k].tagId, one.tagId);
            EXPECT_EQ(views[k].distance, one.distance);
        }
        EXPECT_EQ(views[c.copied].index, -7);
    }
}

// A receive thread filling the table past its capacity while the interface thread ages and
// copies rows: the table must stay sorted, hold each key once and stop at its capacity (and
// the sanitizers must stay quiet). The lite table takes its lock over the search as well.
TEST_F(TagTableTest, ConcurrentUpsertAgeAndRowView) {
    const std::uint32_t keys = TAG_CAPACITY + 100;  // 7919 is prime: k * 7919 % keys permutes
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        for (int round = 0; round < 3; ++round)
            for (std::uint32_t k = 0; k < keys; ++k)
                report((k * 7919u) % keys, static_cast<int>(k % 3), -50);
        done = true;
    });
    while (!done) {
        table.age();
        std::int32_t n = table.count();
        for (std::int32_t k = 0; k < n; k += 17) EXPECT_EQ(table.rowView(k).index, k);
    }
    receiver.join();
    ASSERT_EQ(table.count(), TAG_CAPACITY);
    for (int k = 1; k < TAG_CAPACITY; ++k)
        EXPECT_LT(table.rowView(k - 1).tagId, table.rowView(k).tagId);
}
