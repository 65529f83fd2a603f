/*
 * Follows every configured reader through one ReaderLink each, waits until at least one has logged
 * in, then loops: steps the links, ticks calibration and the place feed once a second, and either
 * draws a table or board on this thread or pushes events into an EventQueue that a separate writer
 * thread drains to `out`. In changes mode a Pictures per link diffs successive snapshots of its
 * tag table into events. On leaving, the queue is closed and the writer gets a grace time; if it
 * does not finish, the process ends with EXIT_OUTPUT_FAILED.
 */
#include "tools/tagwatch/watch.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "site/queue_outlet.h"
#include "tools/tagwatch/calibrated_distances.h"
#include "tools/tagwatch/place_board.h"
#include "tools/tagwatch/place_feed.h"
#include "tools/tagwatch/reader_link.h"
#include "tools/tagwatch/table_view.h"
#include "tools/tagwatch/tag_changes.h"

namespace {

// The flush after every line makes a closed pipe or full disk show at that line; a short write or
// a failed flush both give false.
bool writeAll(std::FILE* out, const char* text, std::size_t length) {
    return std::fwrite(text, 1, length, out) == length && std::fflush(out) == 0;
}

// The writer is a thread of its own so that a stalled reader of the output holds up only
// the writer: ticks, heartbeats and the receive thread go on.
void writeEvents(EventQueue& queue, Format format, bool places, bool calibration, std::FILE* out,
                 std::atomic<bool>& failed) {
    TagEvent event;
    char line[EVENT_LINE_MAX];
    for (;;) {
        // The 100 ms timeout lets the writer notice a closed queue when nothing arrives; it
        // returns only when a pop fails and the queue is closed.
        if (!queue.pop(&event, 100)) {
            if (queue.closed()) return;
            continue;
        }
        bool json = format == Format::JSONL;
        // Four formatters: places or tag events, each as JSONL or CSV; the same `calibration` flag
        // chose the CSV header.
        int length = places ? (json ? formatPlaceJson(event, line, calibration)
                                    : formatPlaceCsv(event, line, calibration))
                            : (json ? formatJson(event, line, calibration)
                                    : formatCsv(event, line, calibration));
        // Closing the queue and setting `failed` lets the main loop see the failure on its next
        // pass and stop.
        if (!writeAll(out, line, static_cast<std::size_t>(length))) {
            failed.store(true);
            queue.close();
            return;
        }
    }
}

// How long a stop waits for the writer to hand over what is queued.
constexpr int WRITER_GRACE_MS = 2000;

// A writer blocked on an output that nobody reads would hold the stop for ever; after the grace
// time the link is closed and the process ends without it (exit() would wait for the same
// stream's lock).
using Links = std::vector<std::unique_ptr<ReaderLink>>;

// Nothing to wait for when no writer was started (table output). The wait polls every 10 ms, so at
// most 200 polls within WRITER_GRACE_MS.
void finishWriter(std::thread& writer, const std::atomic<bool>& writerDone, Links& links) {
    if (!writer.joinable()) return;
    for (int waited = 0; !writerDone.load() && waited < WRITER_GRACE_MS; waited += 10)
        os::sleepMs(10);
    if (writerDone.load()) {
        writer.join();
        return;
    }
    // _Exit runs no destructors or atexit handlers and flushes no streams, so the connections are
    // closed and stderr flushed by hand first.
    for (auto& link : links) link->connection().close();
    std::fprintf(stderr, "tagwatch: the output is stalled; stopping without the queued lines\n");
    std::fflush(stderr);
    std::_Exit(EXIT_OUTPUT_FAILED);
}

// Two row buffers sized to the table's capacity; `before` holds the last picture, `beforeCount`
// its rows, so the first call compares against an empty picture.
struct Pictures {
    Pictures(const TagTable& table, const std::string& reader, std::int32_t index,
             const CalibratedDistances* calibration, EventQueue& queue)
        : table(table),
          reader(reader),
          index(index),
          calibration(calibration),
          queue(queue),
          before(static_cast<std::size_t>(table.capacity())),
          after(static_cast<std::size_t>(table.capacity())) {}

    const TagTable& table;
    const std::string& reader;
    // The link's position in `links`, used by the calibration to look up that reader.
    std::int32_t index;
    const CalibratedDistances* calibration;
    EventQueue& queue;
    std::vector<TagRowView> before;
    std::vector<TagRowView> after;
    std::int32_t beforeCount = 0;

    // Each call reuses the two buffers: findChanges reports the differences between the last
    // picture and this one through the callback with `this` as context, each event is named after
    // the reader, filled with calibrated distances when there are any, and queued; the swap then
    // makes this picture the next call's `before`.
    void takeNext() {
        std::int32_t afterCount = table.rowViews(0, table.capacity(), after.data());
        findChanges(
            before.data(), beforeCount, after.data(), afterCount, os::localTime(),
            [](void* context, const TagEvent& event) {
                auto* self = static_cast<Pictures*>(context);
                TagEvent named = event;
                named.reader = self->reader.c_str();
                if (self->calibration) self->calibration->fill(self->index, &named);
                self->queue.push(named);
            },
            this);
        before.swap(after);
        beforeCount = afterCount;
    }
};

// Steps every link until one of them is logged in; false when `seconds` pass first or a stop
// is requested.
bool waitForAnyLogin(Links& links, int seconds, const std::atomic<bool>& stop) {
    // With `seconds` at 0, one pass runs and its logins still count.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!stop.load()) {
        bool any = false;
        for (auto& link : links) {
            link->step();
            // noticeLogin comes first so that it is called on every link, not skipped once an
            // earlier link has logged in.
            any = link->noticeLogin() || any;
        }
        if (any) return true;
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        os::sleepMs(10);
    }
    return false;
}

std::string addressesOf(const std::vector<SiteReader>& readers) {
    std::string text;
    for (const SiteReader& reader : readers) text += (text.empty() ? "" : ", ") + reader.address;
    return text;
}

}  // namespace

int runWatch(const WatchOptions& options, const std::atomic<bool>& stop, std::FILE* out) {
    // For example TABLE with SIGHTINGS and one reader gives no lines and no board, only the single
    // table of links[0]; CSV with PLACES gives place lines and no sighting lines.
    bool lines = options.format != Format::TABLE;
    // A board of places for a person whenever several readers are followed: one table per
    // reader and station would say less than where each tag is.
    bool board = options.format == Format::TABLE &&
                 (options.events == Events::PLACES || options.readers.size() > 1);
    bool placeLines = lines && options.events == Events::PLACES;
    bool sightings = lines && options.events == Events::SIGHTINGS;

    EventQueue queue(WATCH_QUEUE_LINES);
    site::QueueOutlet toLines(queue, sightings, placeLines);
    std::vector<std::string> names;
    for (const SiteReader& reader : options.readers) names.push_back(reader.name);
    int refused = EXIT_OK;
    // A refusal returns before any link is opened.
    std::unique_ptr<CalibratedDistances> calibration = openCalibration(options, names, &refused);
    if (refused != EXIT_OK) return refused;
    std::unique_ptr<PlaceFeed> places;
    if (board || placeLines) places = makePlaceFeed(options, names, &toLines, calibration.get());
    Links links;
    // The sighting outlet is given only when sightings are written; every link gets the place feed
    // when there is one.
    for (std::size_t k = 0; k < names.size(); ++k)
        links.push_back(std::make_unique<ReaderLink>(
            names[k], options.readers[k].address, sightings ? &toLines : nullptr, places.get(),
            static_cast<std::int32_t>(k), calibration.get()));

    // A watch with no reader at all to talk to says so. A reader that is not there yet never
    // holds up the others: it logs in when it can.
    if (!waitForAnyLogin(links, options.loginSeconds, stop)) {
        // A stop during the wait ends quietly rather than as a missing login.
        if (stop.load()) return EXIT_OK;
        std::fprintf(stderr, "tagwatch: no login to %s within %d s\n",
                     addressesOf(options.readers).c_str(), options.loginSeconds);
        return EXIT_NO_LOGIN;
    }
    // Told once per reader that has not logged in within the login time; it keeps trying.
    std::vector<bool> toldNoLogin(links.size(), false);

    std::atomic<bool> outputFailed{false};
    bool calibrated = calibration != nullptr;
    const char* header = placeLines ? placeCsvHeader(calibrated) : csvHeader(calibrated);
    // The CSV header is written before the writer starts, so it precedes every line.
    if (lines && options.format == Format::CSV && !writeAll(out, header, std::strlen(header)))
        return EXIT_OUTPUT_FAILED;
    std::thread writer;
    std::atomic<bool> writerDone{false};
    if (lines)
        writer = std::thread([&] {
            writeEvents(queue, options.format, placeLines, calibrated, out, outputFailed);
            writerDone.store(true);
        });

    std::vector<std::unique_ptr<Pictures>> pictures;
    if (lines && options.events == Events::CHANGES)
        for (auto& link : links)
            pictures.push_back(std::make_unique<Pictures>(
                link->table(), link->readerName(), static_cast<std::int32_t>(pictures.size()),
                calibration.get(), queue));
    // `links` cannot be empty here: waitForAnyLogin succeeds only when some link has logged in.
    std::vector<TagRowView> tableRows(static_cast<std::size_t>(links[0]->table().capacity()));
    std::vector<site::TagPlaceRow> boardRows;
    auto started = std::chrono::steady_clock::now();
    auto nextPlaceTick = started;
    std::int64_t droppedTold = 0;
    while (!stop.load() && !outputFailed.load()) {
        auto now = std::chrono::steady_clock::now();
        if (options.seconds > 0 && now - started >= std::chrono::seconds(options.seconds)) break;
        bool ticked = false;
        for (std::size_t k = 0; k < links.size(); ++k) {
            // A link whose step returns false takes no part in this pass.
            if (!links[k]->step()) continue;
            ticked = true;
            // Each late reader is reported once; `toldNoLogin` keeps it quiet afterwards.
            if (!toldNoLogin[k] && !links[k]->loggedIn() &&
                links[k]->secondsSinceOpen() >= options.loginSeconds) {
                std::fprintf(stderr, "tagwatch: %s: no login within %d s, still trying\n",
                             links[k]->readerName().c_str(), options.loginSeconds);
                toldNoLogin[k] = true;
            }
            if (k < pictures.size()) pictures[k]->takeNext();
        }
        if ((places || calibration) && now >= nextPlaceTick) {
            nextPlaceTick += std::chrono::seconds(1);
            // After a stall the tick is not caught up: stalled 3.5 s, `nextPlaceTick` plus one
            // second is still behind, so the next tick is set one second from now and one tick
            // runs, not three.
            if (nextPlaceTick < now) nextPlaceTick = now + std::chrono::seconds(1);
            if (calibration) calibration->tick();
            if (places) places->tick();
            if (board) {
                places->rows(&boardRows);
                if (!writeBoard(out, boardRows, links, *places)) outputFailed.store(true);
            }
        }
        // The table and the drop report are refreshed only after a pass in which some link
        // stepped.
        if (!ticked) {
            os::sleepMs(10);
            continue;
        }
        if (options.format == Format::TABLE && !board &&
            !writeTable(out, links[0]->table(), links[0]->loggedIn(), tableRows))
            outputFailed.store(true);
        // `dropped()` is a running total, so only its growth is reported.
        std::int64_t dropped = queue.dropped();
        if (dropped > droppedTold) {
            std::fprintf(stderr,
                         "tagwatch: %lld lines dropped so far: the output is not keeping up\n",
                         static_cast<long long>(dropped));
            droppedTold = dropped;
        }
    }
    queue.close();
    finishWriter(writer, writerDone, links);
    // Drops counted after the last report in the loop, including those during the writer's grace
    // time.
    if (queue.dropped() > droppedTold)
        std::fprintf(stderr, "tagwatch: %lld lines dropped in all\n",
                     static_cast<long long>(queue.dropped()));
    if (outputFailed.load()) {
        std::fprintf(stderr, "tagwatch: the output failed (closed pipe or full disk)\n");
        return EXIT_OUTPUT_FAILED;
    }
    return EXIT_OK;
}
