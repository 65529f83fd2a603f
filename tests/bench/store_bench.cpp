// The history's questions as it grows, run by hand (scripts/bench-store.sh): generated histories
// of TAGS tags walking among 16 places for 1 and for 30 days (a move every half hour per tag),
// and `where --at` and `trail` (one tag's last day) timed on each; the ratio of the 30-day to the
// 1-day time shows whether they stay flat. Then the file's bytes per tag-day at one report a
// second, sightings thinned to one row per tag per place per sample period.
//
//   store_bench FOLDER [TAGS [MOVE_SECONDS]]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "site/store/backend.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t DAY_MS = 86400000LL;
constexpr std::int64_t START = 1772323200000LL;  // 2026-03-01T00:00:00Z
const char* const READERS[] = {"north", "south"};

std::unique_ptr<site::store::Backend> openFresh(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    site::store::OpenFailure failure;
    std::string error;
    auto store = site::store::openBackend(path, true, &failure, &error);
    if (!store) {
        std::fprintf(stderr, "store_bench: %s\n", error.c_str());
        std::exit(1);
    }
    return store;
}

void flush(site::store::Backend& store, site::store::Batch* batch) {
    std::string error;
    if (!store.write(*batch, &error)) {
        std::fprintf(stderr, "store_bench: %s\n", error.c_str());
        std::exit(1);
    }
    *batch = site::store::Batch();
}

// Tag k arrives at a place at the start and moves every `moveMs` (its own phase) to another of
// 16 places: 8 stations of each of two readers.
std::int64_t generate(site::store::Backend& store, int tags, int days, std::int64_t moveMs) {
    site::store::Batch batch;
    std::vector<int> place(static_cast<std::size_t>(tags));
    std::int64_t written = 0;
    for (int k = 0; k < tags; ++k) {
        place[static_cast<std::size_t>(k)] = k % 16;
        site::PlaceRecord arrive;
        arrive.timeMs = START + (k % 600) * 1000;
        arrive.event = "arrive";
        arrive.tagId = static_cast<std::uint32_t>(10000 + k);
        arrive.reader = READERS[k % 2];
        arrive.station = 1 + k % 8;
        arrive.rssi = -50;
        arrive.distanceCm = 400;
        batch.places.push_back(arrive);
    }
    for (std::int64_t t = START + moveMs; t < START + days * DAY_MS; t += moveMs) {
        for (int k = 0; k < tags; ++k) {
            int from = place[static_cast<std::size_t>(k)];
            int to = (from + 1 + k % 15) % 16;
            place[static_cast<std::size_t>(k)] = to;
            site::PlaceRecord move;
            move.timeMs = t + (k % 600) * 1000;
            move.event = "move";
            move.tagId = static_cast<std::uint32_t>(10000 + k);
            move.reader = READERS[to / 8];
            move.station = 1 + to % 8;
            move.fromReader = READERS[from / 8];
            move.fromStation = 1 + from % 8;
            move.rssi = -45 - k % 30;
            move.distanceCm = 200 + k % 900;
            batch.places.push_back(move);
        }
        if (batch.places.size() >= 50000) {
            written += static_cast<std::int64_t>(batch.places.size());
            flush(store, &batch);
        }
    }
    written += static_cast<std::int64_t>(batch.places.size());
    flush(store, &batch);
    return written;
}

double fileMegabytes(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    return static_cast<double>(info.st_size) / (1024.0 * 1024.0);
}

template <typename Work>
double medianMicros(int rounds, Work work) {
    std::vector<double> times;
    for (int k = 0; k < rounds; ++k) {
        auto started = Clock::now();
        work(k);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Timing {
    double whereMs, trailUs;
    std::int64_t events;
    double megabytes;
    std::size_t present;
};

Timing measure(const std::string& folder, int tags, int days, std::int64_t moveMs) {
    std::string path = folder + "/history-" + std::to_string(days) + "d.db";
    std::int64_t events;
    {
        auto store = openFresh(path);
        events = generate(*store, tags, days, moveMs);
    }
    site::store::OpenFailure failure;
    std::string error;
    auto store = site::store::openBackend(path, false, &failure, &error);
    std::int64_t lastNoon = START + (days - 1) * DAY_MS + DAY_MS / 2;
    std::vector<site::PlaceRecord> rows;
    Timing timing{};
    timing.events = events;
    timing.megabytes = fileMegabytes(path);
    // A first round unmeasured: the file's pages come into the cache as a running site's are.
    store->where(lastNoon, {}, false, &rows, &error);
    timing.whereMs =
        medianMicros(7,
                     [&](int k) { store->where(lastNoon + k * 60000, {}, false, &rows, &error); }) /
        1000.0;
    timing.present = rows.size();
    timing.trailUs = medianMicros(301, [&](int k) {
        store->trail(static_cast<std::uint32_t>(10000 + (k * 37) % tags), lastNoon - DAY_MS / 2,
                     lastNoon + DAY_MS / 2, &rows, &error);
    });
    return timing;
}

// One day of `tags` tags, each reporting once a second at one place for the whole day: the
// sightings thinned to one row per `sampleSeconds`, plus the place events of the walk above.
double bytesPerTagDay(const std::string& folder, int tags, int sampleSeconds, std::int64_t moveMs) {
    std::string path = folder + "/tagday-" + std::to_string(sampleSeconds) + "s.db";
    {
        auto store = openFresh(path);
        generate(*store, tags, 1, moveMs);
        site::store::Batch batch;
        for (std::int64_t t = START; t < START + DAY_MS; t += sampleSeconds * 1000LL) {
            for (int k = 0; k < tags; ++k) {
                site::store::SightingRecord s;
                s.timeMs = t + sampleSeconds * 1000LL - 1000;
                s.tagId = static_cast<std::uint32_t>(10000 + k);
                s.reader = READERS[k % 2];
                s.station = 1 + k % 8;
                s.count = sampleSeconds;
                s.strongestRssi = -40 - k % 30;
                s.lastRssi = -45 - k % 30;
                s.distanceCm = 300 + k % 700;
                s.state = k % 5 == 0 ? 2 : 0;
                s.extraHex = k % 5 == 0 ? "960A" : "";
                batch.sightings.push_back(s);
            }
            if (batch.sightings.size() >= 50000) flush(*store, &batch);
        }
        flush(*store, &batch);
    }  // closed: the log is folded into the file
    return fileMegabytes(path) * 1024.0 * 1024.0 / tags;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: store_bench FOLDER [TAGS [MOVE_SECONDS]]\n");
        return 2;
    }
    std::string folder = argv[1];
    int tags = argc > 2 ? std::atoi(argv[2]) : 3000;
    std::int64_t moveMs = (argc > 3 ? std::atoi(argv[3]) : 1800) * 1000LL;
    std::printf("Generated histories of %d tags walking among 16 places, a move every %lld s:\n",
                tags, static_cast<long long>(moveMs / 1000));
    std::printf("| %-7s | %12s | %8s | %13s | %21s |\n", "history", "place events", "file MB",
                "where --at ms", "trail (1 day) us");
    std::printf("|---------|--------------|----------|---------------|-----------------------|\n");
    Timing one = measure(folder, tags, 1, moveMs);
    std::printf("| %-7s | %12lld | %8.1f | %13.2f | %21.1f |\n", "1 day",
                static_cast<long long>(one.events), one.megabytes, one.whereMs, one.trailUs);
    std::fflush(stdout);
    Timing thirty = measure(folder, tags, 30, moveMs);
    std::printf("| %-7s | %12lld | %8.1f | %13.2f | %21.1f |\n", "30 days",
                static_cast<long long>(thirty.events), thirty.megabytes, thirty.whereMs,
                thirty.trailUs);
    std::printf(
        "30 days / 1 day: where --at %.2f, trail %.2f (the aim: at most 2); where found "
        "%zu and %zu tags present\n",
        thirty.whereMs / one.whereMs, thirty.trailUs / one.trailUs, one.present, thirty.present);
    std::fflush(stdout);
    int sampleTags = std::min(tags, 200);
    std::printf(
        "\nBytes per tag-day at one report a second (%d tags for a day, place events "
        "included):\n",
        sampleTags);
    for (int sample : {10, 60}) {
        double bytes = bytesPerTagDay(folder, sampleTags, sample, moveMs);
        std::printf("  --sample-seconds %-3d %8.0f bytes (%.1f KiB)\n", sample, bytes,
                    bytes / 1024.0);
    }
    return 0;
}
