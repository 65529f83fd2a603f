#include "tools/tagwatch/watch.h"

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "tools/tagwatch/reader_link.h"
#include "tools/tagwatch/table_view.h"
#include "tools/tagwatch/tag_changes.h"

namespace {

bool writeAll(std::FILE* out, const char* text, std::size_t length) {
    return std::fwrite(text, 1, length, out) == length && std::fflush(out) == 0;
}

// The writer is a thread of its own so that a stalled reader of the output holds up only
// the writer: ticks, heartbeats and the receive thread go on.
void writeEvents(EventQueue& queue, Format format, std::FILE* out, std::atomic<bool>& failed) {
    TagEvent event;
    char line[EVENT_LINE_MAX];
    for (;;) {
        if (!queue.pop(&event, 100)) {
            if (queue.closed()) return;
            continue;
        }
        int length = format == Format::JSONL ? formatJson(event, line) : formatCsv(event, line);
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
void finishWriter(std::thread& writer, const std::atomic<bool>& writerDone, ReaderLink& link) {
    if (!writer.joinable()) return;
    for (int waited = 0; !writerDone.load() && waited < WRITER_GRACE_MS; waited += 10)
        os::sleepMs(10);
    if (writerDone.load()) {
        writer.join();
        return;
    }
    link.connection().close();
    std::fprintf(stderr, "tagwatch: the output is stalled; stopping without the queued lines\n");
    std::fflush(stderr);
    std::_Exit(EXIT_OUTPUT_FAILED);
}

struct Pictures {
    explicit Pictures(const TagTable& table)
        : table(table),
          before(static_cast<std::size_t>(table.capacity())),
          after(static_cast<std::size_t>(table.capacity())) {}

    const TagTable& table;
    std::vector<TagRowView> before;
    std::vector<TagRowView> after;
    std::int32_t beforeCount = 0;

    void takeNext(EventQueue& queue) {
        std::int32_t afterCount = table.rowViews(0, table.capacity(), after.data());
        findChanges(
            before.data(), beforeCount, after.data(), afterCount, os::localTime(),
            [](void* context, const TagEvent& event) {
                static_cast<EventQueue*>(context)->push(event);
            },
            &queue);
        before.swap(after);
        beforeCount = afterCount;
    }
};

}  // namespace

int runWatch(const WatchOptions& options, const std::atomic<bool>& stop, std::FILE* out) {
    EventQueue queue(WATCH_QUEUE_LINES);
    bool sightings = options.format != Format::TABLE && options.events == Events::SIGHTINGS;
    ReaderLink link(options.reader, sightings ? &queue : nullptr);
    if (!link.waitForLogin(options.loginSeconds, stop)) {
        if (stop.load()) return EXIT_OK;
        std::fprintf(stderr, "tagwatch: no login to %s within %d s\n", options.reader.c_str(),
                     options.loginSeconds);
        return EXIT_NO_LOGIN;
    }
    std::atomic<bool> outputFailed{false};
    if (options.format == Format::CSV && !writeAll(out, csvHeader(), std::strlen(csvHeader())))
        return EXIT_OUTPUT_FAILED;
    std::thread writer;
    std::atomic<bool> writerDone{false};
    if (options.format != Format::TABLE)
        writer = std::thread([&] {
            writeEvents(queue, options.format, out, outputFailed);
            writerDone.store(true);
        });

    Pictures pictures(link.table());
    std::vector<TagRowView> tableRows(static_cast<std::size_t>(link.table().capacity()));
    std::int64_t droppedTold = 0;
    while (!stop.load() && !outputFailed.load()) {
        if (options.seconds > 0 && link.secondsSinceOpen() >= options.seconds) break;
        if (!link.step()) {
            os::sleepMs(10);
            continue;
        }
        if (options.format == Format::TABLE) {
            if (!writeTable(out, link.table(), link.loggedIn(), tableRows))
                outputFailed.store(true);
        } else if (options.events == Events::CHANGES) {
            pictures.takeNext(queue);
        }
        std::int64_t dropped = queue.dropped();
        if (dropped > droppedTold) {
            std::fprintf(stderr,
                         "tagwatch: %lld lines dropped so far: the output is not keeping up\n",
                         static_cast<long long>(dropped));
            droppedTold = dropped;
        }
    }
    queue.close();
    finishWriter(writer, writerDone, link);
    if (queue.dropped() > droppedTold)
        std::fprintf(stderr, "tagwatch: %lld lines dropped in all\n",
                     static_cast<long long>(queue.dropped()));
    if (outputFailed.load()) {
        std::fprintf(stderr, "tagwatch: the output failed (closed pipe or full disk)\n");
        return EXIT_OUTPUT_FAILED;
    }
    return EXIT_OK;
}
