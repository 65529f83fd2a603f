// What every store of the history promises, as one table of cases run against each back end
// (the factories instantiate this suite): a short scripted morning at two readers, written and
// then asked every question; past and present; filters; visits that began before the asked
// span or outlast it; pruning in steps; batches all or nothing; older and newer layouts; names
// made of quotes and SQL stored and found verbatim.
#include <algorithm>
#include <tuple>
#include <vector>

#include "tests/site/store/backend_factory.h"

using site::PlaceCount;
using site::PlaceFilter;
using site::PlaceRecord;
using site::Visit;
using site::store::Backend;
using site::store::Batch;
using site::store::OpenFailure;

// The factory's name becomes the suffix of each instantiated test's name.
std::string factoryName(const ::testing::TestParamInfo<NamedFactory>& info) {
    return info.param.name;
}

namespace {
// Declared ahead so that writeMorning, defined outside this namespace, can use it.
std::vector<PlaceRecord> morning();
}

// Opens the writer into the fixture's store and writes the whole morning as one batch. Failures
// are added rather than asserted, because the function must return a result; callers wrap it in
// ASSERT_TRUE.
bool StoreContract::writeMorning() {
    store = factory->open(true, &failure, &error);
    if (!store) {
        ADD_FAILURE() << error;
        return false;
    }
    Batch batch;
    batch.places = morning();
    // Index 3 is 10002's battery_low event, the only morning row marked low battery.
    batch.places[3].lowBattery = true;
    if (store->write(batch, &error)) return true;
    ADD_FAILURE() << error;
    return false;
}

namespace {

constexpr std::int64_t T0 = 1772870400000LL;  // 2026-03-07T08:00:00Z
constexpr std::int64_t S = 1000;
// An hour after T0, later than every morning event.
constexpr std::int64_t LATER = T0 + 3600 * S;
// A reader whose name is made to break text pasted into SQL.
const std::string HOSTILE = "o'brien\"; DROP TABLE place_events; --";

// Leave rows carry NO_VALUE for rssi and distance. Other rows get rssi -40 minus the tag's last
// digit (10003 gives -43) and distance 150.
PlaceRecord place(std::int64_t timeMs, const char* event, std::uint32_t tagId,
                  const std::string& reader, std::int32_t station, const std::string& from = "",
                  std::int32_t fromStation = site::NO_STATION) {
    PlaceRecord p;
    p.timeMs = timeMs;
    p.event = event;
    p.tagId = tagId;
    p.reader = reader;
    p.station = station;
    p.fromReader = from;
    p.fromStation = fromStation;
    bool leave = p.event == "leave";
    // Both rssi and distance depend on whether the event string is "leave", and nothing else about
    // the event is looked at.
    p.rssi = leave ? site::NO_VALUE : -40 - static_cast<std::int32_t>(tagId % 10);
    p.distanceCm = leave ? site::NO_VALUE : 150;
    return p;
}

// The morning: 10001 walks north 1 -> north 2, leaves, comes back at south 1; 10002 sits at
// north 2, its battery runs low, it moves to south 1; 10003 passes south 1; 10004 stays at the
// hostile reader. Two events share T0 (the order of writing breaks the tie).
std::vector<PlaceRecord> morning() {
    return {
        place(T0, "arrive", 10001, "north", 1),
        place(T0, "arrive", 10002, "north", 2),
        place(T0 + 10 * S, "move", 10001, "north", 2, "north", 1),
        place(T0 + 20 * S, "battery_low", 10002, "north", 2),
        place(T0 + 30 * S, "arrive", 10003, "south", 1),
        place(T0 + 35 * S, "arrive", 10004, HOSTILE, 7),
        place(T0 + 40 * S, "leave", 10001, "north", 2),
        place(T0 + 50 * S, "move", 10002, "south", 1, "north", 2),
        place(T0 + 60 * S, "arrive", 10001, "south", 1),
        place(T0 + 70 * S, "leave", 10003, "south", 1),
    };
}

using Seen = std::tuple<std::uint32_t, std::string, std::string, std::int32_t>;
// Reduces rows to tag, event, reader and station, so the expectations compare only those four.
std::vector<Seen> seen(const std::vector<PlaceRecord>& rows) {
    std::vector<Seen> out;
    for (const PlaceRecord& r : rows) out.emplace_back(r.tagId, r.event, r.reader, r.station);
    return out;
}

TEST_P(StoreContract, WhereAtEachMomentWithFilters) {
    ASSERT_TRUE(writeMorning());
    struct Case {
        const char* what;
        std::int64_t at;
        PlaceFilter filter;
        bool all;
        std::vector<Seen> expected;
    };
    // At T0 + 45 s, 10001 left at 40 s, so it shows only with all set. At T0 + 10 s, 10001 moved
    // to north 2 at exactly that moment, so north 1 is empty. By LATER, 10003 has left. A reader
    // filter must match the whole name: "o'brien" finds nothing.
    const std::vector<Case> cases = {
        {"before anything", T0 - 1, {}, false, {}},
        {"the first second, both arrivals",
         T0,
         {},
         false,
         {{10001, "arrive", "north", 1}, {10002, "arrive", "north", 2}}},
        {"after the move",
         T0 + 10 * S,
         {},
         false,
         {{10001, "move", "north", 2}, {10002, "arrive", "north", 2}}},
        {"a battery change keeps the place",
         T0 + 45 * S,
         {},
         false,
         {{10002, "battery_low", "north", 2},
          {10003, "arrive", "south", 1},
          {10004, "arrive", HOSTILE, 7}}},
        {"--all adds the last place of those that left",
         T0 + 45 * S,
         {},
         true,
         {{10001, "leave", "north", 2},
          {10002, "battery_low", "north", 2},
          {10003, "arrive", "south", 1},
          {10004, "arrive", HOSTILE, 7}}},
        {"one reader",
         T0 + 45 * S,
         {"north", site::NO_STATION},
         false,
         {{10002, "battery_low", "north", 2}}},
        {"one station of it", T0 + 10 * S, {"north", 1}, false, {}},
        {"a station of another reader",
         T0 + 55 * S,
         {"south", 1},
         false,
         {{10002, "move", "south", 1}, {10003, "arrive", "south", 1}}},
        {"now",
         LATER,
         {},
         false,
         {{10001, "arrive", "south", 1},
          {10002, "move", "south", 1},
          {10004, "arrive", HOSTILE, 7}}},
        {"the hostile name as a filter",
         LATER,
         {HOSTILE, 7},
         false,
         {{10004, "arrive", HOSTILE, 7}}},
        {"a name that only looks like one", LATER, {"o'brien", site::NO_STATION}, false, {}},
        {"an unknown reader", LATER, {"nowhere", site::NO_STATION}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PlaceRecord> rows;
        ASSERT_TRUE(store->where(c.at, c.filter, c.all, &rows, &error)) << error;
        // Rows are expected in ascending tag order.
        EXPECT_EQ(seen(rows), c.expected);
    }
}

TEST_P(StoreContract, EveryFieldComesBackAsWritten) {
    ASSERT_TRUE(writeMorning());
    Batch batch;
    // The hostile name is used as the from-reader, and every optional field gets a value, so the
    // round trip must keep each of them exactly.
    PlaceRecord full = place(LATER, "move", 10005, "gate", 3, HOSTILE, 33);
    full.rssi = -71;
    full.distanceCm = 4321;
    full.distanceCalibratedCm = 4000;
    full.distanceErrorCm = 250;
    full.lowBattery = true;
    // A leave with no from-reader and no measures must come back with the empty and NO_VALUE
    // markers, and with lowBattery false.
    PlaceRecord bare = place(LATER + S, "leave", 10006, "gate", 0);
    batch.places = {full, bare};
    ASSERT_TRUE(store->write(batch, &error)) << error;
    std::vector<PlaceRecord> rows;
    ASSERT_TRUE(store->trail(10005, LATER, LATER, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    const PlaceRecord& r = rows[0];
    EXPECT_EQ(
        std::tie(r.timeMs, r.event, r.tagId, r.reader, r.station, r.fromReader, r.fromStation,
                 r.rssi, r.distanceCm, r.distanceCalibratedCm, r.distanceErrorCm, r.lowBattery),
        std::tie(full.timeMs, full.event, full.tagId, full.reader, full.station, full.fromReader,
                 full.fromStation, full.rssi, full.distanceCm, full.distanceCalibratedCm,
                 full.distanceErrorCm, full.lowBattery));
    ASSERT_TRUE(store->trail(10006, 0, LATER * 2, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fromReader, "");
    EXPECT_EQ(rows[0].fromStation, site::NO_STATION);
    EXPECT_EQ(rows[0].rssi, site::NO_VALUE);
    EXPECT_EQ(rows[0].distanceCm, site::NO_VALUE);
    EXPECT_EQ(rows[0].distanceCalibratedCm, site::NO_VALUE);
    EXPECT_EQ(rows[0].distanceErrorCm, site::NO_VALUE);
    EXPECT_FALSE(rows[0].lowBattery);
}

TEST_P(StoreContract, TrailAndEventsInOrderWithinTheSpan) {
    ASSERT_TRUE(writeMorning());
    struct Case {
        const char* what;
        std::uint32_t tag;
        std::int64_t from, to;
        std::vector<Seen> expected;
    };
    // Both ends of a span are inclusive: 10 s and 40 s catch the move and the leave. The span from
    // 41 s to 59 s falls between 10001's leave and its return.
    const std::vector<Case> cases = {
        {"the whole morning",
         10001,
         T0,
         LATER,
         {{10001, "arrive", "north", 1},
          {10001, "move", "north", 2},
          {10001, "leave", "north", 2},
          {10001, "arrive", "south", 1}}},
        {"both ends inclusive",
         10001,
         T0 + 10 * S,
         T0 + 40 * S,
         {{10001, "move", "north", 2}, {10001, "leave", "north", 2}}},
        {"a span with nothing", 10001, T0 + 41 * S, T0 + 59 * S, {}},
        {"a tag never seen", 99999, T0, LATER, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PlaceRecord> rows;
        ASSERT_TRUE(store->trail(c.tag, c.from, c.to, &rows, &error)) << error;
        EXPECT_EQ(seen(rows), c.expected);
    }

    std::vector<PlaceRecord> all;
    ASSERT_TRUE(store->events(
        T0, LATER,
        [&](const PlaceRecord& r) {
            all.push_back(r);
            return true;
        },
        &error))
        << error;
    // The two arrivals at T0 must come back as 10001 and then 10002, the order they were written
    // in.
    EXPECT_EQ(seen(all), seen(morning())) << "in time order, ties in the order written";
    int handed = 0;
    // The callback returns false on its third call (++handed reaches 3), so exactly three rows are
    // handed over before events stops.
    ASSERT_TRUE(store->events(
        T0, LATER, [&](const PlaceRecord&) { return ++handed < 3; }, &error));
    EXPECT_EQ(handed, 3) << "stops when asked";
}

TEST_P(StoreContract, VisitsSpanningTheAskedSpan) {
    ASSERT_TRUE(writeMorning());
    using V = std::tuple<std::uint32_t, std::string, std::int32_t, std::int64_t, std::int64_t,
                         std::int64_t>;
    struct Case {
        const char* what;
        PlaceFilter filter;
        std::int64_t from, to;
        std::vector<V> expected;  // tag, reader, station, arrived, left, seconds in the span
    };
    // Seconds count only the overlap with the span. 10001 at north 1 from T0 to 10 s in a span
    // starting at 5 s gives 5. 10002 at north 2 until 50 s gives 50 - 5 = 45; its battery_low does
    // not end that visit. 10003 at south 1 from 30 s to 70 s in a span ending at 55 s gives 25.
    // 10002 from 50 s is still there, so it gives 5.
    const std::vector<Case> cases = {
        {"begun before the span, ended within it",
         {"north", site::NO_STATION},
         T0 + 5 * S,
         T0 + 65 * S,
         {{10001, "north", 1, T0, T0 + 10 * S, 5},
          {10002, "north", 2, T0, T0 + 50 * S, 45},
          {10001, "north", 2, T0 + 10 * S, T0 + 40 * S, 30}}},
        {"outlasting the span: the real leaving time, seconds within the span",
         {"south", 1},
         T0 + 30 * S,
         T0 + 55 * S,
         {{10003, "south", 1, T0 + 30 * S, T0 + 70 * S, 25},
          {10002, "south", 1, T0 + 50 * S, site::STILL_THERE, 5}}},
        {"one station only", {"north", 1}, T0, LATER, {{10001, "north", 1, T0, T0 + 10 * S, 10}}},
        {"a place nobody visited", {"north", 9}, T0, LATER, {}},
        {"the hostile name",
         {HOSTILE, site::NO_STATION},
         T0,
         T0 + 40 * S,
         {{10004, HOSTILE, 7, T0 + 35 * S, site::STILL_THERE, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Visit> rows;
        ASSERT_TRUE(store->visits(c.filter, c.from, c.to, &rows, &error)) << error;
        std::vector<V> got;
        for (const Visit& v : rows)
            got.emplace_back(v.tagId, v.reader, v.station, v.arrivedMs, v.leftMs, v.seconds);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_P(StoreContract, PlaceCountsAtEachStep) {
    ASSERT_TRUE(writeMorning());
    std::vector<PlaceCount> rows;
    // Steps of 30 s from T0 to T0 + 60 s give three moments, both ends included.
    ASSERT_TRUE(store->placeCounts(T0, T0 + 60 * S, 30 * S, &rows, &error)) << error;
    using C = std::tuple<std::int64_t, std::string, std::int32_t, std::int32_t>;
    std::vector<C> got;
    for (const PlaceCount& c : rows) got.emplace_back(c.timeMs, c.reader, c.station, c.tags);
    std::sort(got.begin(), got.end());
    // Every place that held a tag at one step has a row at each step, zeros included.
    std::vector<C> expected = {
        {T0, "north", 1, 1},          {T0, "north", 2, 1},          {T0, "south", 1, 0},
        {T0 + 30 * S, "north", 1, 0}, {T0 + 30 * S, "north", 2, 2}, {T0 + 30 * S, "south", 1, 1},
        {T0 + 60 * S, "north", 1, 0}, {T0 + 60 * S, "north", 2, 0}, {T0 + 60 * S, "south", 1, 3},
        {T0 + 60 * S, HOSTILE, 7, 1}, {T0, HOSTILE, 7, 0},          {T0 + 30 * S, HOSTILE, 7, 0},
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // A step of zero is refused. A span of nearly LATER * 1000 in steps of 1 ms is refused as too
    // many steps rather than answered.
    EXPECT_FALSE(store->placeCounts(T0, T0 + 60 * S, 0, &rows, &error));
    EXPECT_FALSE(store->placeCounts(T0, LATER * 1000, 1, &rows, &error)) << "too many steps";
}

TEST_P(StoreContract, ReadersNamedVerbatim) {
    ASSERT_TRUE(writeMorning());
    Batch links;
    // "gate" appears only in a link row, yet it must still be listed as a reader.
    links.links = {{T0, "gate", true}};
    ASSERT_TRUE(store->write(links, &error)) << error;
    std::vector<std::string> names;
    ASSERT_TRUE(store->readers(&names, &error)) << error;
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"gate", "north", HOSTILE, "south"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// A query's connection sees what the writer has committed, while the writer stays open.
TEST_P(StoreContract, AQueryReadsBesideTheWriter) {
    ASSERT_TRUE(writeMorning());
    auto reader = factory->open(false, &failure, &error);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<PlaceRecord> rows;
    // Four tags have a last event at LATER when those that left are included. After the writer
    // commits one more, the same open reader must see five.
    ASSERT_TRUE(reader->where(LATER, {}, true, &rows, &error)) << error;
    EXPECT_EQ(rows.size(), 4u);
    Batch more;
    more.places = {place(LATER, "arrive", 10009, "gate", 1)};
    ASSERT_TRUE(store->write(more, &error)) << error;
    ASSERT_TRUE(reader->where(LATER, {}, true, &rows, &error)) << error;
    EXPECT_EQ(rows.size(), 5u);
}

TEST_P(StoreContract, PruneRemovesOnlyTheOldInSmallSteps) {
    store = factory->open(true, &failure, &error);
    ASSERT_NE(store, nullptr) << error;
    constexpr std::int64_t DAY = 86400 * S;
    Batch old;
    // More rows than one step takes, days before the cut.
    for (std::uint32_t k = 0; k < 4500; ++k)
        old.places.push_back(place(T0 - 3 * DAY + k, "arrive", 20000 + k % 50, "north", 1));
    for (std::uint32_t k = 0; k < 4500; ++k) {
        site::store::SightingRecord s;
        s.timeMs = T0 - 3 * DAY + k;
        s.tagId = 20000;
        s.reader = "north";
        s.station = 1;
        s.count = 1;
        old.sightings.push_back(s);
    }
    old.links = {{T0 - 3 * DAY, "north", true}};
    Batch recent;
    recent.places = {place(T0, "arrive", 10001, "north", 1)};
    ASSERT_TRUE(store->write(old, &error)) << error;
    ASSERT_TRUE(store->write(recent, &error)) << error;

    int steps = 0;
    bool done = false;
    // Capped at 100 steps, so a prune that never reports done fails the test instead of looping
    // forever.
    while (!done && steps < 100) {
        ASSERT_TRUE(store->prune(T0 - DAY, &done, &error)) << error;
        ++steps;
    }
    EXPECT_TRUE(done);
    EXPECT_GE(steps, 2) << "the old rows went in one step";
    std::vector<PlaceRecord> rows;
    ASSERT_TRUE(store->where(T0, {}, true, &rows, &error)) << error;
    EXPECT_EQ(seen(rows), std::vector<Seen>({{10001, "arrive", "north", 1}}));
    ASSERT_TRUE(store->trail(20000, 0, T0, &rows, &error)) << error;
    EXPECT_TRUE(rows.empty());
    // A prune with nothing older than the cut must report done on its first step.
    ASSERT_TRUE(store->prune(T0 - DAY, &done, &error)) << error;
    EXPECT_TRUE(done) << "nothing left to prune";
}

TEST_P(StoreContract, ABatchIsWrittenWholeOrNotAtAll) {
    store = factory->open(true, &failure, &error);
    ASSERT_NE(store, nullptr) << error;
    Batch batch;
    batch.places = {place(T0, "arrive", 30001, "east", 2)};
    site::store::SightingRecord s;
    s.timeMs = T0;
    s.tagId = 30001;
    s.reader = "east";
    s.station = 2;
    s.count = 3;
    batch.sightings = {s};
    batch.links = {{T0, "east", true}};

    // Makes the insert into links fail, so the batch breaks after its place and sighting rows were
    // inserted.
    factory->refuseLinks(true);
    EXPECT_FALSE(store->write(batch, &error));
    EXPECT_FALSE(error.empty());
    std::vector<PlaceRecord> rows;
    ASSERT_TRUE(store->where(T0, {}, true, &rows, &error)) << error;
    EXPECT_TRUE(rows.empty()) << "the place event of a failed batch stayed";
    std::vector<std::string> names;
    ASSERT_TRUE(store->readers(&names, &error)) << error;
    // The reader "east" from the failed batch must be gone too, not only its place row.
    EXPECT_TRUE(names.empty());

    // The same batch again once the store takes it: nothing remembered of the failed try
    // stands in the way (the tag and the reader must be written now).
    factory->refuseLinks(false);
    ASSERT_TRUE(store->write(batch, &error)) << error;
    ASSERT_TRUE(store->where(T0, {}, true, &rows, &error)) << error;
    EXPECT_EQ(seen(rows), std::vector<Seen>({{30001, "arrive", "east", 2}}));
    ASSERT_TRUE(store->readers(&names, &error)) << error;
    EXPECT_EQ(names, std::vector<std::string>({"east"}));
}

TEST_P(StoreContract, AnOlderLayoutIsUpgradedByTheWriterOnly) {
    // A factory that cannot build the older layout skips the test rather than failing it.
    if (!factory->makeVersionOne(40001, T0)) GTEST_SKIP() << "no older layout to make";
    // A query must not upgrade the file, so it is refused with a message saying the store is
    // older.
    EXPECT_EQ(factory->open(false, &failure, &error), nullptr) << "a query upgraded the store";
    EXPECT_EQ(failure, OpenFailure::REFUSED);
    EXPECT_NE(error.find("older"), std::string::npos) << error;

    store = factory->open(true, &failure, &error);
    ASSERT_NE(store, nullptr) << error;
    Batch batch;
    PlaceRecord calibrated = place(T0 + S, "move", 40001, "old", 2, "old", 1);
    calibrated.distanceCalibratedCm = 500;
    calibrated.distanceErrorCm = 40;
    batch.places = {calibrated};
    ASSERT_TRUE(store->write(batch, &error)) << error;
    std::vector<PlaceRecord> rows;
    ASSERT_TRUE(store->trail(40001, 0, LATER, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    // The old arrive keeps its rssi of -50. Its calibrated distance, a column the old layout
    // lacked, reads as NO_VALUE, while the new row keeps 500 and 40.
    EXPECT_EQ(rows[0].event, "arrive");
    EXPECT_EQ(rows[0].rssi, -50);
    EXPECT_EQ(rows[0].distanceCalibratedCm, site::NO_VALUE);
    EXPECT_EQ(rows[1].distanceCalibratedCm, 500);
    EXPECT_EQ(rows[1].distanceErrorCm, 40);
    // After the writer closes the upgraded file, a query can open it.
    store.reset();
    EXPECT_NE(factory->open(false, &failure, &error), nullptr) << error;
}

TEST_P(StoreContract, ANewerVersionIsRefusedPlainly) {
    ASSERT_NE(factory->open(true, &failure, &error), nullptr) << error;
    // The version is stamped one past the newest this code knows. Both a writer and a query must
    // refuse the file and say that it is newer.
    factory->stampVersion(site::store::SCHEMA_VERSION + 1);
    for (bool forWriting : {true, false}) {
        SCOPED_TRACE(forWriting ? "writer" : "query");
        EXPECT_EQ(factory->open(forWriting, &failure, &error), nullptr);
        EXPECT_EQ(failure, OpenFailure::REFUSED);
        EXPECT_NE(error.find("newer"), std::string::npos) << error;
    }
}

TEST_P(StoreContract, AQueryNeverCreatesAStore) {
    // A query on a path with no store is refused. Trying again is refused too, which shows that
    // the first try did not create the file.
    EXPECT_EQ(factory->open(false, &failure, &error), nullptr);
    EXPECT_EQ(failure, OpenFailure::REFUSED);
    EXPECT_NE(error.find("no such history"), std::string::npos) << error;
    EXPECT_EQ(factory->open(false, &failure, &error), nullptr) << "the first try made it";
}

}  // namespace
