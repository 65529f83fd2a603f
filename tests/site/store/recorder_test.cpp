// The recorder against a store kept in memory that can be made to refuse or to hang: what
// reaches the store (place events, links, sightings thinned per period), what is held while it
// is down and written when it returns, what gives way first when the hold is full, that the
// links' calls never wait for the store, and the stop.
#include "site/store/recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "protocol/tag_state.h"

using site::store::Batch;
using site::store::Recorder;
using site::store::RecorderOptions;

namespace {

// Tests place every event time as an offset from here. With 10 s periods, T0 + 9000 still falls in
// the first period and T0 + 10000 opens the second.
constexpr std::int64_t T0 = 1772870400000LL;  // 2026-03-07T08:00:00Z, a sample period's start

// A Backend that gathers every accepted batch into one Batch in memory. Switches make it refuse or
// block inside write, so the tests can watch the recorder hold, retry and drop. Only write and
// prune do anything; every query method returns false.
class MemoryStore final : public site::store::Backend {
  public:
    // Counts each attempt before it blocks or is refused, so writes also counts tries that hang or
    // fail. A refused batch adds nothing to written, which leaves the recorder to keep it and send
    // it again.
    bool write(const Batch& batch, std::string* error) override {
        std::unique_lock<std::mutex> lock(mutex);
        ++writes;
        // The wait releases mutex while blocked, so copy(), the setters and tests polling the
        // store still run while a write hangs.
        hung.wait(lock, [&] { return !hanging; });
        // Checked after the hang ends, so a write released from a hang can still be refused.
        if (refusing) {
            *error = "disk full";
            return false;
        }
        written.places.insert(written.places.end(), batch.places.begin(), batch.places.end());
        written.sightings.insert(written.sightings.end(), batch.sightings.begin(),
                                 batch.sightings.end());
        written.links.insert(written.links.end(), batch.links.begin(), batch.links.end());
        // Rows of all three kinds together in one call; the commitRows test checks this against
        // its limit.
        largestBatch = std::max(largestBatch,
                                batch.places.size() + batch.sightings.size() + batch.links.size());
        return true;
    }
    // Reports done on every third call (3, 6, ...), so a round of pruning takes exactly three
    // steps. After calls 1 and 2, done is false. prunedBefore keeps only the last cut-off asked
    // for.
    bool prune(std::int64_t beforeMs, bool* done, std::string*) override {
        std::lock_guard<std::mutex> lock(mutex);
        prunedBefore = beforeMs;
        *done = ++pruneSteps % 3 == 0;
        return true;
    }
    bool where(std::int64_t, const site::PlaceFilter&, bool, std::vector<site::PlaceRecord>*,
               std::string*) override {
        return false;
    }
    bool trail(std::uint32_t, std::int64_t, std::int64_t, std::vector<site::PlaceRecord>*,
               std::string*) override {
        return false;
    }
    bool visits(const site::PlaceFilter&, std::int64_t, std::int64_t, std::vector<site::Visit>*,
                std::string*) override {
        return false;
    }
    bool events(std::int64_t, std::int64_t, const std::function<bool(const site::PlaceRecord&)>&,
                std::string*) override {
        return false;
    }
    bool placeCounts(std::int64_t, std::int64_t, std::int64_t, std::vector<site::PlaceCount>*,
                     std::string*) override {
        return false;
    }
    bool readers(std::vector<std::string>*, std::string*) override { return false; }

    // Only write reads this flag, and only after any hang has ended.
    void setRefusing(bool on) {
        std::lock_guard<std::mutex> lock(mutex);
        refusing = on;
    }
    // The flag is set under the lock and the waiters are woken after the lock is released, so a
    // woken write can take the mutex at once. Clearing it releases every hanging write.
    void setHanging(bool on) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            hanging = on;
        }
        hung.notify_all();
    }
    // Returns a snapshot taken under the lock, so a test can poll it while the recorder's thread
    // is appending.
    Batch copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return written;
    }

    std::mutex mutex;
    std::condition_variable hung;
    bool refusing = false;
    bool hanging = false;
    int writes = 0;
    int pruneSteps = 0;
    std::int64_t prunedBefore = 0;
    std::size_t largestBatch = 0;
    Batch written;
};

// The clock every Recording hands its recorder. Tests move it forward to end sampling periods. It
// is atomic because the recorder's thread reads it while the test thread sets it.
std::atomic<std::int64_t> now{T0};

// Turns milliseconds since the epoch into broken-down UTC through gmtime_r. Milliseconds below a
// second are dropped, so T0 + 500 gives the same time as T0.
os::LocalTime localOf(std::int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return os::LocalTime{parts.tm_year + 1900,
                         parts.tm_mon + 1,
                         parts.tm_mday,
                         parts.tm_hour,
                         parts.tm_min,
                         parts.tm_sec,
                         0};
}

// Every event is at reader north, station 2, with rssi -50 and distance 300, and both calibrated
// fields are marked uncalibrated. The first test expects exactly these values back as rssi -50 and
// NO_VALUE.
TagEvent placeEvent(EventKind kind, std::uint32_t tagId, std::int64_t ms) {
    TagEvent e{};
    e.kind = kind;
    e.time = localOf(ms);
    e.tagId = tagId;
    e.reader = "north";
    e.station = 2;
    e.rssi = -50;
    e.distance = 300;
    e.distanceCalibrated = DISTANCE_UNCALIBRATED;
    e.distanceError = DISTANCE_UNCALIBRATED;
    return e;
}

// Distance is derived from rssi, so a stored row's distance shows which sighting was the period's
// last. For example, rssi -58 gives distance 158.
TagEvent sightingEvent(std::uint32_t tagId, std::int64_t ms, std::int32_t rssi) {
    TagEvent e = placeEvent(EventKind::SIGHTING, tagId, ms);
    e.rssi = rssi;
    e.distance = 100 - rssi;
    e.state = STATE_LOW_BATTERY | 2;  // two extra bytes
    e.extraCount = 2;
    // The two extra bytes are expected back in each sighting row as the hex text "960A".
    e.extra[0] = 0x96;
    e.extra[1] = 0x0A;
    return e;
}

// One recorder over a fresh MemoryStore, with its messages going to a temporary file. The raw
// store pointer stays usable only while the recorder that owns the store lives.
struct Recording {
    explicit Recording(RecorderOptions options = RecorderOptions()) {
        // Resets the shared clock, since an earlier test may have moved it forward.
        now = T0;
        messages = std::tmpfile();
        auto owned = std::make_unique<MemoryStore>();
        store = owned.get();
        // These two options overwrite whatever the caller passed. Every test gets the controllable
        // clock and a 50 ms retry, so refused writes are tried again quickly.
        options.now = [] { return now.load(); };
        options.retryMs = 50;
        recorder = std::make_unique<Recorder>(std::move(owned), options, messages);
        std::string error;
        EXPECT_TRUE(recorder->start(&error));
    }
    ~Recording() {
        // The recorder is destroyed before the file it writes messages to is closed.
        recorder.reset();
        std::fclose(messages);
    }
    // Flushes and rewinds the message file, then reads all of it, so the text includes everything
    // the recorder has said so far.
    std::string said() {
        std::fflush(messages);
        std::rewind(messages);
        std::string text;
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, messages)) > 0) text.append(buffer, n);
        return text;
    }
    // Waits (generously) until the store holds `places` place events.
    bool waitForPlaces(std::size_t places) {
        for (int k = 0; k < 1000; ++k) {
            if (store->copy().places.size() >= places) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::FILE* messages;
    MemoryStore* store;
    std::unique_ptr<Recorder> recorder;
};

TEST(Recorder, RecordsPlaceEventsLinksAndOneSightingRowPerPeriod) {
    Recording run;
    TagEvent move = placeEvent(EventKind::MOVE, 10001, T0 + 3000);
    move.fromReader = "south";
    move.fromStation = 4;
    run.recorder->placeEvent(placeEvent(EventKind::ARRIVE, 10001, T0));
    run.recorder->placeEvent(move);
    // A link change is recorded through its own call and must arrive as a links row.
    run.recorder->linkChange(site::LinkChange{"north", true, localOf(T0)});
    // Two sample periods of 10 s for one tag at one place, one for another place.
    const std::int32_t rssi[] = {-60, -41, -70, -55, -58};
    const std::int64_t at[] = {T0, T0 + 4000, T0 + 9000, T0 + 10000, T0 + 19000};
    for (int k = 0; k < 5; ++k) run.recorder->sighting(sightingEvent(10001, at[k], rssi[k]));
    TagEvent elsewhere = sightingEvent(10001, T0 + 5000, -66);
    // The same tag at station 3 counts as another place, so it gets its own row with count 1 even
    // though its time falls inside station 2's first period.
    elsewhere.station = 3;
    run.recorder->sighting(elsewhere);
    // The clock is never moved, so the second period is still open here. Finishing must write it,
    // which is why three rows are expected.
    run.recorder->finish(5000);

    Batch got = run.store->copy();
    ASSERT_EQ(got.places.size(), 2u);
    EXPECT_EQ(got.places[0].event, "arrive");
    EXPECT_EQ(got.places[0].timeMs, T0);
    EXPECT_EQ(got.places[1].event, "move");
    EXPECT_EQ(got.places[1].fromReader, "south");
    EXPECT_EQ(got.places[1].fromStation, 4);
    EXPECT_EQ(got.places[1].rssi, -50);
    EXPECT_EQ(got.places[1].distanceCalibratedCm, site::NO_VALUE);
    ASSERT_EQ(got.links.size(), 1u);
    EXPECT_TRUE(got.links[0].loggedIn);
    EXPECT_EQ(got.links[0].reader, "north");

    ASSERT_EQ(got.sightings.size(), 3u);
    // The rows are sorted by station, then time, before comparing, because the test expects no
    // particular order among them.
    std::sort(got.sightings.begin(), got.sightings.end(),
              [](const site::store::SightingRecord& a, const site::store::SightingRecord& b) {
                  return std::tie(a.station, a.timeMs) < std::tie(b.station, b.timeMs);
              });
    struct Row {
        std::int32_t station, count, strongest, last;
        std::int64_t time;
    };
    const Row expected[] = {
        {2, 3, -41, -70, T0 + 9000}, {2, 2, -55, -58, T0 + 19000}, {3, 1, -66, -66, T0 + 5000}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const site::store::SightingRecord& s = got.sightings[k];
        EXPECT_EQ(s.station, expected[k].station);
        EXPECT_EQ(s.count, expected[k].count);
        EXPECT_EQ(s.strongestRssi, expected[k].strongest);
        EXPECT_EQ(s.lastRssi, expected[k].last);
        EXPECT_EQ(s.timeMs, expected[k].time);
        // For example, a last rssi of -70 gives a distance of 170.
        EXPECT_EQ(s.distanceCm, 100 - expected[k].last);
        EXPECT_EQ(s.extraHex, "960A");
        EXPECT_EQ(s.tagId, 10001u);
    }
}

// A period that has ended is written without waiting for the tag's next sighting.
TEST(Recorder, AnEndedPeriodIsWrittenWhileTheServiceRuns) {
    Recording run;
    // The period [T0, T0 + 10000) is still open. Moving the clock past its end must make the
    // recorder's own thread write the row, with no further sighting and no finish. The test polls
    // for up to 5 s.
    run.recorder->sighting(sightingEvent(10002, T0 + 1000, -50));
    now = T0 + 11000;
    for (int k = 0; k < 500 && run.store->copy().sightings.empty(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(run.store->copy().sightings.size(), 1u);
}

// Three hundred place events arrive while every write is refused. At least three tries must be
// seen, none may store anything, and once writes are accepted all 300 must land in the order they
// were given, with nothing dropped.
TEST(Recorder, HoldsEverythingWhileTheStoreIsDownAndWritesItWhenItReturns) {
    Recording run;
    run.store->setRefusing(true);
    for (std::uint32_t k = 0; k < 300; ++k)
        run.recorder->placeEvent(placeEvent(EventKind::ARRIVE, 10000 + k, T0 + k));
    for (int k = 0; k < 500 && run.store->writes < 3; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(run.store->writes, 3) << "tried again";
    EXPECT_TRUE(run.store->copy().places.empty());
    run.store->setRefusing(false);
    ASSERT_TRUE(run.waitForPlaces(300));
    run.recorder->finish(5000);
    Batch got = run.store->copy();
    ASSERT_EQ(got.places.size(), 300u);
    for (std::uint32_t k = 0; k < 300; ++k) EXPECT_EQ(got.places[k].tagId, 10000 + k) << "order";
    EXPECT_EQ(run.recorder->counts().placesDropped, 0);
    std::string said = run.said();
    // Both the failure and the recovery must be reported once each in the messages, with the
    // store's error text quoted.
    EXPECT_NE(said.find("tagwatch: store: cannot write (disk full)"), std::string::npos) << said;
    EXPECT_NE(said.find("tagwatch: store: writing again"), std::string::npos) << said;
}

// The hold is full: sightings give way first, then the newest place events, each counted and
// told on standard error.
TEST(Recorder, WhenTheHoldIsFullSightingsGoFirstAndEveryDropIsCounted) {
    // Worked numbers: 12 sighting rows and 14 place events make 26 items held against a total of
    // 20. The 12 rows fit under the sighting limit of 15, so only the total forces drops: 6
    // sightings go. Eleven more place events make 25 against 20, so the other 6 sightings go, and
    // then the 5 newest place events (10020 to 10024).
    RecorderOptions options;
    options.heldEventsMax = 20;
    options.heldSightingsMax = 15;
    Recording run(options);
    run.store->setRefusing(true);
    for (std::uint32_t k = 0; k < 12; ++k)
        run.recorder->sighting(sightingEvent(20000 + k, T0, -50));
    // Ending the period turns the 12 sightings into 12 held rows.
    now = T0 + 10000;  // their period ends
    for (std::uint32_t k = 0; k < 14; ++k)
        run.recorder->placeEvent(placeEvent(EventKind::ARRIVE, 10000 + k, T0 + k));
    for (int k = 0; k < 500 && run.recorder->counts().sightingsDropped < 6; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(run.recorder->counts().sightingsDropped, 6) << "room for 20 - 14 sightings";
    EXPECT_EQ(run.recorder->counts().placesDropped, 0);
    for (std::uint32_t k = 14; k < 25; ++k)
        run.recorder->placeEvent(placeEvent(EventKind::ARRIVE, 10000 + k, T0 + k));
    for (int k = 0; k < 500 && run.recorder->counts().placesDropped < 5; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Recorder::Counts counts = run.recorder->counts();
    EXPECT_EQ(counts.sightingsDropped, 12);
    EXPECT_EQ(counts.placesDropped, 5);
    // tick must make the recorder report the drop counts on its messages.
    run.recorder->tick();
    EXPECT_NE(run.said().find("5 place events and link changes and 12 sightings dropped"),
              std::string::npos)
        << run.said();
    run.store->setRefusing(false);
    ASSERT_TRUE(run.waitForPlaces(20));
    run.recorder->finish(5000);
    Batch got = run.store->copy();
    ASSERT_EQ(got.places.size(), 20u);
    // The last place event kept is number 19 of 0 to 24, so the ones given way were the newest.
    EXPECT_EQ(got.places.back().tagId, 10019u) << "the oldest place events are kept";
}

// The links' calls return while the store hangs inside a write; the queue behind it is bounded.
TEST(Recorder, TheLinksNeverWaitForAHangingStore) {
    RecorderOptions options;
    options.heldEventsMax = 1000;
    options.heldSightingsMax = 1000;
    Recording run(options);
    // The store blocks before the first write begins, so every later call lands in the recorder's
    // hold while that write hangs.
    run.store->setHanging(true);
    run.recorder->placeEvent(placeEvent(EventKind::ARRIVE, 1, T0));
    now = T0 + 20000;
    // Inside a hanging write, places stays empty, so it is the writes count that ends this wait:
    // it is raised before write blocks.
    while (run.store->copy().places.empty() && run.store->writes == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // If either call waited for the store, this loop would never end, because the store stays
    // blocked until setHanging(false) below.
    for (std::uint32_t k = 0; k < 50000; ++k) {
        run.recorder->placeEvent(placeEvent(EventKind::ARRIVE, k, T0 + k));
        run.recorder->sighting(sightingEvent(k, T0 + 10 * k, -50));
    }
    EXPECT_GT(run.recorder->counts().placesDropped, 0);
    // waiting must stay near the two limits of 1000 each rather than grow with the 100000 calls
    // made above.
    EXPECT_LE(run.recorder->counts().waiting, 2001 + 1);
    run.store->setHanging(false);
    run.recorder->finish(5000);
}

// Four hundred fifty events pile up while writes are refused. Once writes succeed, no single write
// may carry more than 100 rows, so draining them takes at least five calls.
TEST(Recorder, CommitsInBatchesOfAtMostTheRowsAsked) {
    RecorderOptions options;
    options.commitRows = 100;
    Recording run(options);
    run.store->setRefusing(true);
    for (std::uint32_t k = 0; k < 450; ++k)
        run.recorder->placeEvent(placeEvent(EventKind::ARRIVE, k, T0 + k));
    for (int k = 0; k < 500 && run.store->writes == 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    run.store->setRefusing(false);
    ASSERT_TRUE(run.waitForPlaces(450));
    EXPECT_LE(run.store->largestBatch, 100u);
}

TEST(Recorder, TheStopWritesWhatIsOpenAndGivesUpOnADeadStoreInTime) {
    Recording run;
    // The clock stays at T0, so this sighting's period has not ended and only finish can write it.
    run.recorder->sighting(sightingEvent(10003, T0, -50));
    run.recorder->placeEvent(placeEvent(EventKind::LEAVE, 10003, T0 + 500));
    run.recorder->finish(5000);
    EXPECT_EQ(run.store->copy().sightings.size(), 1u) << "the open period at the stop";
    EXPECT_EQ(run.store->copy().places.size(), 1u);

    // A second recording whose store refuses everything. finish(300) must return well within 20 s
    // and must report the one event it could not write.
    Recording dead;
    dead.store->setRefusing(true);
    dead.recorder->placeEvent(placeEvent(EventKind::ARRIVE, 10004, T0));
    auto started = std::chrono::steady_clock::now();
    dead.recorder->finish(300);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_NE(dead.said().find("1 events were not written"), std::string::npos) << dead.said();
}

// With the clock at T0 and 7 days kept, the cut-off is T0 - 604800000. MemoryStore reports done on
// its third step, so the recorder must step until then and not start another round before finish.
TEST(Recorder, PrunesWhatIsOlderThanTheDaysKeptInSteps) {
    RecorderOptions options;
    options.keepDays = 7;
    Recording run(options);
    for (int k = 0; k < 500 && run.store->pruneSteps < 3; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    run.recorder->finish(5000);
    EXPECT_EQ(run.store->pruneSteps, 3) << "steps until done, then no more this round";
    EXPECT_EQ(run.store->prunedBefore, T0 - 7 * 86400000LL);
}

TEST(Recorder, MetricsInPrometheusText) {
    Recording run;
    // After one place event is written, the queue is empty, nothing has been dropped and one place
    // has been counted as written.
    run.recorder->placeEvent(placeEvent(EventKind::ARRIVE, 10005, T0));
    ASSERT_TRUE(run.waitForPlaces(1));
    std::string text;
    run.recorder->metrics(&text);
    for (const char* line :
         {"# TYPE tagwatch_store_queue_depth gauge\n", "tagwatch_store_queue_depth 0\n",
          "tagwatch_store_dropped_total{kind=\"place\"} 0\n",
          "tagwatch_store_dropped_total{kind=\"sighting\"} 0\n",
          "tagwatch_store_written_total{kind=\"place\"} 1\n",
          "# TYPE tagwatch_store_commit_seconds gauge\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

}  // namespace
