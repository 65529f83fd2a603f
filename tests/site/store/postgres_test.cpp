// What only the PostgreSQL back end does: its URLs, its day partitions and their pruning, the
// writer's place, its schema versions and a batch that fails half-way. What every back end
// answers alike is the contract test's.
#include "site/store/postgres.h"

#include <gtest/gtest.h>

#include "tests/site/store/pg_test_database.h"

namespace {

using site::PlaceRecord;
using site::store::Backend;
using site::store::Batch;
using site::store::OpenFailure;
using site::store::openPostgres;

constexpr std::int64_t DAY = 24LL * 60 * 60 * 1000;
// 2026-12-13 00:00 UTC, a Sunday.
constexpr std::int64_t DAY_START = 20800 * DAY;

PlaceRecord place(std::int64_t timeMs, const char* event, std::uint32_t tagId,
                  const std::string& reader, std::int32_t station) {
    PlaceRecord record;
    record.timeMs = timeMs;
    record.event = event;
    record.tagId = tagId;
    record.reader = reader;
    record.station = station;
    return record;
}

class PostgresBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        if (database.url().empty()) GTEST_SKIP() << database.problem();
    }

    std::unique_ptr<Backend> open(bool forWriting, OpenFailure* failure = nullptr,
                                  std::string* error = nullptr) {
        OpenFailure ignoredFailure;
        std::string ignoredError;
        return openPostgres(database.url(), forWriting,
                            failure != nullptr ? failure : &ignoredFailure,
                            error != nullptr ? error : &ignoredError);
    }

    // The days that have a partition of `table`, as their names' dates.
    std::vector<std::string> partitions(const std::string& table) {
        std::vector<std::string> names;
        PgTestDatabase::Rows rows;
        EXPECT_TRUE(database.query(
            "SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid "
            "WHERE i.inhparent = $1::regclass ORDER BY 1",
            {table}, &rows));
        for (const auto& row : rows) names.push_back(row.at(0));
        return names;
    }

    PgTestDatabase database;
};

TEST(PostgresUrl, BadUrlsAreRefusedAndAbsentServersUnreachable) {
    PgTestDatabase database;
    struct Case {
        std::string url;
        OpenFailure failure;
        const char* said;
    };
    const Case cases[] = {
        {"mysql://localhost/site", OpenFailure::REFUSED, "not a postgresql:// URL"},
        {"postgresql://localhost:port/site", OpenFailure::REFUSED, "bad PostgreSQL URL"},
        {"postgresql://localhost:5432,[::1]:99999/site", OpenFailure::REFUSED,
         "bad PostgreSQL URL"},
        {"postgresql:///site?no_such_setting=1", OpenFailure::REFUSED, "bad PostgreSQL URL"},
        {"postgresql://%zz/site", OpenFailure::REFUSED, "bad PostgreSQL URL"},
        {"postgresql:///site?host=/nonexistent/tagwatch-test", OpenFailure::UNREACHABLE,
         "cannot open the history in PostgreSQL"},
        // Port 1 of loopback: nothing listens, the connection is refused at once.
        {"postgresql://127.0.0.1:1/site", OpenFailure::UNREACHABLE,
         "cannot open the history in PostgreSQL"},
    };
    for (const Case& c : cases) {
        for (bool forWriting : {false, true}) {
            SCOPED_TRACE(c.url);
            OpenFailure failure = OpenFailure::NONE;
            std::string error;
            EXPECT_EQ(openPostgres(c.url, forWriting, &failure, &error), nullptr);
            EXPECT_EQ(failure, c.failure);
            EXPECT_NE(error.find(c.said), std::string::npos) << error;
        }
    }
    if (database.url().empty()) return;
    // A database the server does not have cannot be reached either.
    OpenFailure failure = OpenFailure::NONE;
    std::string error;
    EXPECT_EQ(openPostgres(database.urlOf("tagwatch_no_such_database"), true, &failure, &error),
              nullptr);
    EXPECT_EQ(failure, OpenFailure::UNREACHABLE);
    EXPECT_NE(error.find("tagwatch_no_such_database"), std::string::npos) << error;
}

TEST_F(PostgresBackend, AQueryFindsNoHistoryWhereNoServeRecorded) {
    OpenFailure failure = OpenFailure::NONE;
    std::string error;
    EXPECT_EQ(open(false, &failure, &error), nullptr);
    EXPECT_EQ(failure, OpenFailure::REFUSED);
    EXPECT_NE(error.find("no such history"), std::string::npos) << error;
    // Nor did the query leave one behind.
    EXPECT_EQ(open(false, &failure, &error), nullptr);
}

TEST_F(PostgresBackend, ANewerSchemaIsRefusedAndTheSameOneOpened) {
    ASSERT_NE(open(true), nullptr);
    ASSERT_NE(open(false), nullptr);
    ASSERT_TRUE(database.run("UPDATE schema_version SET version = version + 1"));
    for (bool forWriting : {false, true}) {
        OpenFailure failure = OpenFailure::NONE;
        std::string error;
        EXPECT_EQ(open(forWriting, &failure, &error), nullptr);
        EXPECT_EQ(failure, OpenFailure::REFUSED);
        EXPECT_NE(error.find("newer"), std::string::npos) << error;
    }
}

TEST_F(PostgresBackend, OneWriterAtATimeAndReadersBeside) {
    std::unique_ptr<Backend> first = open(true);
    ASSERT_NE(first, nullptr);
    OpenFailure failure = OpenFailure::NONE;
    std::string error;
    EXPECT_EQ(open(true, &failure, &error), nullptr);
    EXPECT_EQ(failure, OpenFailure::REFUSED);
    EXPECT_NE(error.find("being recorded by another tagwatch serve"), std::string::npos) << error;
    EXPECT_NE(open(false), nullptr);
    first.reset();
    EXPECT_NE(open(true), nullptr);
}

TEST_F(PostgresBackend, EachDayHasItsPartitionsAndPruneDropsWholeDaysOnly) {
    std::unique_ptr<Backend> store = open(true);
    ASSERT_NE(store, nullptr);
    Batch batch;
    for (int day = 0; day < 4; ++day) {
        batch.places.push_back(place(DAY_START + day * DAY + DAY / 2, "arrive",
                                     static_cast<std::uint32_t>(10 + day), "north", 1));
        site::store::SightingRecord sighting;
        sighting.timeMs = DAY_START + day * DAY + DAY / 2;
        sighting.tagId = 10;
        sighting.reader = "north";
        batch.sightings.push_back(sighting);
    }
    batch.links.push_back({DAY_START + 3 * DAY + 1, "north", true});
    std::string error;
    ASSERT_TRUE(store->write(batch, &error)) << error;
    // Four days and the one ahead of the last, for every table.
    EXPECT_EQ(partitions("place_events"),
              std::vector<std::string>({"place_events_20261213", "place_events_20261214",
                                        "place_events_20261215", "place_events_20261216",
                                        "place_events_20261217"}));
    EXPECT_EQ(partitions("links"),
              std::vector<std::string>({"links_20261213", "links_20261214", "links_20261215",
                                        "links_20261216", "links_20261217"}));

    // Up to the morning of the third day: the first two days go, a table-day a step; the third
    // day's rows stay whole, even those older than the limit.
    const std::int64_t before = DAY_START + 2 * DAY + DAY / 4;
    int steps = 0;
    for (bool done = false; !done; ++steps) {
        ASSERT_LT(steps, 20);
        ASSERT_TRUE(store->prune(before, &done, &error)) << error;
    }
    EXPECT_EQ(steps, 2 * 3 + 1);
    EXPECT_EQ(partitions("place_events"),
              std::vector<std::string>(
                  {"place_events_20261215", "place_events_20261216", "place_events_20261217"}));
    EXPECT_EQ(partitions("sightings"),
              std::vector<std::string>(
                  {"sightings_20261215", "sightings_20261216", "sightings_20261217"}));
    std::vector<PlaceRecord> trail;
    ASSERT_TRUE(store->trail(12, 0, DAY_START + 10 * DAY, &trail, &error)) << error;
    EXPECT_EQ(trail.size(), 1u);
    ASSERT_TRUE(store->trail(11, 0, DAY_START + 10 * DAY, &trail, &error)) << error;
    EXPECT_TRUE(trail.empty());

    // A pruned day written again (a clock set back) gets its partitions back.
    Batch late;
    late.places.push_back(place(DAY_START + DAY / 2, "leave", 10, "north", 1));
    ASSERT_TRUE(store->write(late, &error)) << error;
    EXPECT_EQ(partitions("place_events").front(), "place_events_20261213");
}

TEST_F(PostgresBackend, ABatchThatFailsHalfWayLeavesNothingAndGoesInOnRetry) {
    std::unique_ptr<Backend> store = open(true);
    ASSERT_NE(store, nullptr);
    Batch first;
    first.places.push_back(place(DAY_START + 1000, "arrive", 7, "north", 1));
    std::string error;
    ASSERT_TRUE(store->write(first, &error)) << error;

    // The sightings' partition of the day disappears behind the writer's back: the batch's
    // place events, written before its sightings, must not stay in on their own.
    ASSERT_TRUE(database.run("DROP TABLE sightings_20261213"));
    Batch second;
    for (int k = 0; k < 450; ++k)  // several statements' worth
        second.places.push_back(place(DAY_START + 2000 + k, "move", 7, "north", 1 + k % 2));
    site::store::SightingRecord sighting;
    sighting.timeMs = DAY_START + 3000;
    sighting.tagId = 7;
    sighting.reader = "north";
    second.sightings.push_back(sighting);
    EXPECT_FALSE(store->write(second, &error));
    EXPECT_FALSE(error.empty());
    std::vector<PlaceRecord> trail;
    ASSERT_TRUE(store->trail(7, 0, DAY_START + DAY, &trail, &error)) << error;
    EXPECT_EQ(trail.size(), 1u);

    // The recorder keeps the batch and tries again: the partition is made anew.
    ASSERT_TRUE(store->write(second, &error)) << error;
    ASSERT_TRUE(store->trail(7, 0, DAY_START + DAY, &trail, &error)) << error;
    ASSERT_EQ(trail.size(), 451u);
    EXPECT_EQ(trail.back().station, 2);
    EXPECT_EQ(trail.back().timeMs, DAY_START + 2449);
}

TEST_F(PostgresBackend, AWriterWhoseConnectionIsCutConnectsAgainAndKeepsItsPlace) {
    std::unique_ptr<Backend> store = open(true);
    ASSERT_NE(store, nullptr);
    std::string error;
    Batch first;
    first.places.push_back(place(DAY_START + 1000, "arrive", 8, "north", 1));
    ASSERT_TRUE(store->write(first, &error)) << error;

    // The server ends the writer's session, as a restart or an administrator would.
    PgTestDatabase::Rows cut;
    ASSERT_TRUE(
        database.query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                       "WHERE datname = current_database() AND pid <> pg_backend_pid()",
                       {}, &cut, &error))
        << error;
    ASSERT_EQ(cut.size(), 1u);

    // The batch is refused while the loss is found out, or goes in at once on a new session;
    // either way it is in after the retry, once.
    Batch second;
    second.places.push_back(place(DAY_START + 2000, "move", 8, "north", 2));
    if (!store->write(second, &error)) {
        EXPECT_FALSE(error.empty());
        ASSERT_TRUE(store->write(second, &error)) << error;
    }
    std::vector<PlaceRecord> trail;
    ASSERT_TRUE(store->trail(8, 0, DAY_START + DAY, &trail, &error)) << error;
    EXPECT_EQ(trail.size(), 2u);
    // The new session holds the writer's place again.
    OpenFailure failure = OpenFailure::NONE;
    EXPECT_EQ(open(true, &failure, &error), nullptr);
    EXPECT_EQ(failure, OpenFailure::REFUSED);
}

TEST_F(PostgresBackend, EventsComeAPageAtATimeInOrderOverAnyReachOfTime) {
    std::unique_ptr<Backend> store = open(true);
    ASSERT_NE(store, nullptr);
    // More than two pages, every third pair of rows sharing a time (written order breaks the
    // tie), across a day's end.
    Batch batch;
    const std::int64_t first = DAY_START + DAY - 6000;
    for (int k = 0; k < 12000; ++k)
        batch.places.push_back(place(first + k - (k % 3 == 1 ? 1 : 0), "move",
                                     static_cast<std::uint32_t>(k), "north", 1));
    std::string error;
    ASSERT_TRUE(store->write(batch, &error)) << error;

    struct Case {
        std::int64_t fromMs, toMs;
        int stopAfter;  // the callback says stop after this many; 0: never
        std::uint32_t firstTag, lastTag;
        int count;
    };
    const Case cases[] = {
        // From the beginning of time to far into the future: no day-by-day walk through empty
        // ages, the whole history in order.
        {0, INT64_MAX / 2, 0, 0, 11999, 12000},
        {first + 5000, first + 5000, 0, 5000, 5000, 1},  // one moment, with no tie partner
        {first + 6000, first + 6002, 0, 6000, 6002, 3},  // 6001 is written at 6000's time
        {first, first + 11999, 7000, 0, 6999, 7000},     // stopped by the caller mid-page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromMs - first);
        std::vector<std::uint32_t> tags;
        std::int64_t lastTime = INT64_MIN;
        bool inOrder = true;
        ASSERT_TRUE(store->events(
            c.fromMs, c.toMs,
            [&](const PlaceRecord& record) {
                inOrder = inOrder && record.timeMs >= lastTime &&
                          (tags.empty() || record.timeMs > lastTime || record.tagId > tags.back());
                lastTime = record.timeMs;
                tags.push_back(record.tagId);
                return c.stopAfter == 0 || static_cast<int>(tags.size()) < c.stopAfter;
            },
            &error))
            << error;
        EXPECT_TRUE(inOrder);
        ASSERT_EQ(static_cast<int>(tags.size()), c.count);
        EXPECT_EQ(tags.front(), c.firstTag);
        EXPECT_EQ(tags.back(), c.lastTag);
    }
}

}  // namespace
