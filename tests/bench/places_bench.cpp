// The place rules under a flood from two readers, fed directly (no sockets): nanoseconds per
// report, the events they decide, and the heap allocations made while the reports go in, which
// must be none. Then the same reports through tagwatch's PlaceFeed: its lock, each event's local
// time and the queue to the writer, drained as the writer would. One line of name=value pairs per
// path, and the rules once more with tag ids that agree in their low bits (a site numbering its
// tags by zone); scripts/bench-places.sh runs it beside the flood through the whole program.
//
//   places_bench [REPORTS]   reports per path (default 4000000)
//
// The tags walk along a corridor of sixteen places, eight stations of each reader, heard by the
// place they are nearest and the next one, with noise; one tag in fifty falls silent for twelve
// seconds of every minute. The simulated clock runs at 20000 reports a second, so each of the
// 2000 tags (the capacity tagwatch gives two readers) reports ten times a second.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "site/places.h"
#include "site/queue_outlet.h"
#include "tags/tag_table.h"
#include "tests/bench/counting_new.h"
#include "tools/tagwatch/place_feed.h"

namespace {

constexpr int TAGS = 2 * TAG_CAPACITY;
constexpr int STATIONS_PER_READER = 8;
constexpr int PLACES = 2 * STATIONS_PER_READER;
constexpr double REPORTS_PER_SECOND = 20000;

std::uint64_t mix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct Report {
    std::uint32_t tagId;
    site::Place place;
    std::int32_t rssi;
    bool lowBattery;
    std::int64_t atMs;
};

// The reports, made before any is timed, so the loops measure the rules alone.
// Tag ids `stride` apart: 1 for serial ids, a power of two for ids that agree in their low bits.
std::vector<Report> makeReports(long count, std::uint32_t stride) {
    std::vector<Report> reports;
    reports.reserve(static_cast<std::size_t>(count));
    std::vector<double> position(TAGS);
    std::vector<double> speed(TAGS);
    std::uint64_t state = 17;
    for (int k = 0; k < TAGS; ++k) {
        position[k] = static_cast<double>(mix(state) % (PLACES * 100)) / 100.0;
        // A station or so every few seconds, in either direction.
        speed[k] = (static_cast<double>(mix(state) % 200) - 100) / 100.0 / 50.0;
    }
    long made = 0;
    for (long n = 0; made < count; ++n) {
        auto k = static_cast<int>((n * 7919) % TAGS);
        auto atMs = static_cast<std::int64_t>(static_cast<double>(n) * 1000.0 / REPORTS_PER_SECOND);
        if (k % 50 == 0 && atMs % 60000 < 12000) continue;
        double& at = position[k];
        at += speed[k];
        if (at < 0 || at >= PLACES - 1) {
            speed[k] = -speed[k];
            at += 2 * speed[k];
        }
        // Nearest place and the next one take turns.
        int place = static_cast<int>(at) + static_cast<int>(n / TAGS % 2);
        double noise = static_cast<double>(mix(state) % 7) - 3;
        auto rssi =
            static_cast<std::int32_t>(std::lround(-40 - 12 * std::fabs(at - place) + noise));
        reports.push_back(
            Report{20001 + static_cast<std::uint32_t>(k) * stride,
                   site::Place{place / STATIONS_PER_READER, place % STATIONS_PER_READER + 1}, rssi,
                   k % 97 == 0 && atMs % 30000 < 15000, atMs});
        ++made;
    }
    return reports;
}

struct Counts final : site::PlaceSink {
    long events[5] = {};
    void placeEvent(const site::PlaceEvent& event) override {
        ++events[static_cast<int>(event.kind)];
    }
};

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void runPlaces(const char* name, const std::vector<Report>& reports) {
    Counts counts;
    site::PlaceRules rules;
    site::Places places(rules, TAGS, counts);
    std::int64_t nextTick = 0;
    long allocatedBefore = heapAllocations();
    double start = seconds();
    for (const Report& report : reports) {
        if (report.atMs >= nextTick) {
            places.tick(report.atMs);
            nextTick += 1000;
        }
        places.report(report.tagId, report.place, report.rssi, report.lowBattery, report.atMs);
    }
    double elapsed = seconds() - start;
    long allocated = heapAllocations() - allocatedBefore;
    std::printf(
        "%s: reports=%zu tags=%d simulated_s=%.0f ns_per_report=%.1f reports_per_second=%.0f "
        "arrive=%ld move=%ld leave=%ld battery=%ld present=%d dropped=%llu allocations=%ld\n",
        name, reports.size(), TAGS, static_cast<double>(reports.back().atMs) / 1000.0,
        elapsed * 1e9 / static_cast<double>(reports.size()),
        static_cast<double>(reports.size()) / elapsed, counts.events[0], counts.events[1],
        counts.events[2], counts.events[3] + counts.events[4], places.presentCount(),
        static_cast<unsigned long long>(places.droppedReports()), allocated);
}

// Reader names live as long as the feed, as tagwatch's reader list does.
const std::vector<std::string> NAMES = {"north", "south"};

void runFeed(const std::vector<Report>& reports) {
    EventQueue queue(4096);
    site::QueueOutlet toLines(queue, false, true);
    site::PlaceRules rules;
    PlaceFeed feed(rules, TAGS, NAMES, &toLines);
    // The first local time reads the zone; that is start-up, not a report's cost.
    os::localTime();
    TagEvent event;
    long events = 0;
    long allocatedBefore = heapAllocations();
    double start = seconds();
    long n = 0;
    for (const Report& report : reports) {
        ReaderCodec::TagReportFields fields{report.tagId,
                                            report.place.station,
                                            static_cast<std::uint8_t>(report.lowBattery ? 1 : 0),
                                            static_cast<std::int8_t>(report.rssi),
                                            nullptr,
                                            0};
        feed.report(report.place.reader, fields);
        // The writer's share: what came out so far, as its thread would take it.
        if (++n % 1024 == 0)
            while (queue.pop(&event, 0)) ++events;
    }
    feed.tick();
    while (queue.pop(&event, 0)) ++events;
    double elapsed = seconds() - start;
    long allocated = heapAllocations() - allocatedBefore;
    std::printf(
        "place_feed: reports=%zu ns_per_report=%.1f reports_per_second=%.0f events=%ld "
        "queue_dropped=%lld allocations=%ld\n",
        reports.size(), elapsed * 1e9 / static_cast<double>(reports.size()),
        static_cast<double>(reports.size()) / elapsed, events,
        static_cast<long long>(queue.dropped()), allocated);
}

}  // namespace

int main(int argc, char** argv) {
    long count = argc > 1 ? std::atol(argv[1]) : 4000000;
    if (count < 1) {
        std::fprintf(stderr, "usage: places_bench [REPORTS]\n");
        return 2;
    }
    std::vector<Report> reports = makeReports(count, 1);
    runPlaces("places", reports);
    runFeed(reports);
    // The same walk with ids 4096 apart, which all agree in their low twelve bits.
    runPlaces("places_ids_4096_apart", makeReports(count, 4096));
    return 0;
}
