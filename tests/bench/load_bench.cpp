// The monitor's receive side under load, natively and (cross-built) under Wine. Each mode
// prints one line of name=value pairs; scripts/bench.sh runs the modes against readersim's
// flood and prints the table.
//
//   load_bench table          upsert cost of a known tag by table size; a full table filled
//                             with new tags in random order
//   load_bench bare           a bare receive loop (a thread blocked in receive, counting) on
//                             127.0.0.1 with the monitor's receive buffer; prints its port
//                             on a line of its own first, then takes a flood until it ends
//   load_bench monitor ADDR   the real path: open towards the reader at ADDR, log in on the
//                             first tick, take the flood through the receive thread, check,
//                             decode and upsert until it ends
//
// Rates are counted over the time from the first to the last datagram seen (polled every
// millisecond); a flood counts as over after QUIET_MS without a new one. CPU is the whole
// process's, so it includes the polling, which is the same in both loops.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/cpu_time.h"
#include "platform/net.h"
#include "platform/thread.h"
#include "protocol/reader_connection.h"
#include "tags/tag_table.h"
#include "tests/bench/counting_new.h"

namespace {

constexpr int QUIET_MS = 500;
constexpr int FIRST_DATAGRAM_WAIT_MS = 30000;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// splitmix64, so a run natively and one under Wine insert the same ids in the same order.
std::uint64_t mix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void fill(TagTable& table, std::int32_t records) {
    table.restart();
    for (std::int32_t k = 0; k < records; ++k)
        table.upsert(static_cast<std::uint32_t>(k) * 16u, 0, 0, -50, nullptr, 0);
}

// Nanoseconds per upsert of a known tag, best of five rounds. `scattered` visits every key in
// a stride order; otherwise the last record is hit every time (the worst case of a walk from
// the start).
double knownTagNs(TagTable& table, std::int32_t records, bool scattered) {
    fill(table, records);
    const int reports = 1000000;
    double best = 1e9;
    std::uint32_t k = 0;
    for (int round = 0; round < 5; ++round) {
        double start = now();
        for (int n = 0; n < reports; ++n) {
            k = scattered ? (k + 7919u) % static_cast<std::uint32_t>(records)
                          : static_cast<std::uint32_t>(records - 1);
            table.upsert(k * 16u, 0, 0, -50, nullptr, 0);
        }
        best = std::min(best, (now() - start) * 1e9 / reports);
    }
    return best;
}

// Milliseconds to fill an empty table with TAG_CAPACITY new tags in random order, best of five.
double fullTableInsertMs(TagTable& table) {
    std::vector<std::uint32_t> ids(TAG_CAPACITY);
    std::uint64_t state = 11;
    for (std::uint32_t& id : ids) id = static_cast<std::uint32_t>(mix(state) >> 32);
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        table.restart();
        double start = now();
        for (std::uint32_t id : ids) table.upsert(id, 1, 0, -50, nullptr, 0);
        best = std::min(best, (now() - start) * 1e3);
    }
    return best;
}

int runTable() {
    TagTable table;
    double atTen = knownTagNs(table, 10, true);
    double atFull = knownTagNs(table, TAG_CAPACITY, true);
    double lastAtTen = knownTagNs(table, 10, false);
    double lastAtFull = knownTagNs(table, TAG_CAPACITY, false);
    std::printf(
        "capacity=%d known_ns_10=%.1f known_ns_full=%.1f known_ratio=%.2f last_ns_10=%.1f "
        "last_ns_full=%.1f last_ratio=%.2f insert_full_ms=%.2f\n",
        TAG_CAPACITY, atTen, atFull, atFull / atTen, lastAtTen, lastAtFull, lastAtFull / lastAtTen,
        fullTableInsertMs(table));
    return 0;
}

// Watches a growing counter until it has been still for QUIET_MS after its first change.
struct Window {
    double first = 0;
    double last = 0;
    bool seen = false;
};

template <typename Counter>
Window watch(Counter counter) {
    Window window;
    long previous = counter();
    double deadline = now() + FIRST_DATAGRAM_WAIT_MS / 1000.0;
    for (;;) {
        os::sleepMs(1);
        long current = counter();
        double t = now();
        if (current != previous) {
            if (!window.seen) window.first = t;
            window.seen = true;
            window.last = t;
            previous = current;
        } else if (window.seen ? t - window.last > QUIET_MS / 1000.0 : t > deadline) {
            return window;
        }
    }
}

void printFigures(long delivered, const Window& window, double cpu, long allocated) {
    double seconds = window.last - window.first;
    std::printf("delivered=%ld seconds=%.4f per_second=%.0f cpu_ns=%.1f allocations=%ld", delivered,
                seconds, seconds > 0 ? delivered / seconds : 0.0,
                delivered > 0 ? cpu * 1e9 / delivered : 0.0, allocated);
}

// What the bare loop's thread reads from and counts, handed to it as its context, as the
// connection hands itself to its receive thread.
struct BareLoop {
    net::SocketHandle socket = net::INVALID_SOCKET_HANDLE;
    std::atomic<long> received{0};
};

void runBareLoop(void* context) {
    auto* loop = static_cast<BareLoop*>(context);
    std::uint8_t buffer[RECEIVE_BUFFER_SIZE];
    net::Endpoint from;
    for (;;) {
        int size = net::receiveFrom(loop->socket, buffer, RECEIVE_BUFFER_SIZE, &from);
        if (size < 0) return;
        loop->received.fetch_add(1, std::memory_order_relaxed);
    }
}

int runBare() {
    net::startup();
    BareLoop loop;
    loop.socket = net::openUdp({0x7F000001, 0});
    if (loop.socket == net::INVALID_SOCKET_HANDLE) {
        std::fprintf(stderr, "load_bench: cannot open a socket on 127.0.0.1\n");
        return 1;
    }
    int before = net::receiveBufferSize(loop.socket);
    int granted = net::setReceiveBuffer(loop.socket, SOCKET_RECEIVE_QUEUE);
    std::printf("port=%u\n", static_cast<unsigned>(net::localPort(loop.socket)));
    std::fflush(stdout);
    os::Thread receiver = os::startThread(runBareLoop, &loop);
    double cpuBefore = os::processCpuSeconds();
    long allocatedBefore = heapAllocations();
    Window window = watch([&] { return loop.received.load(std::memory_order_relaxed); });
    double cpu = os::processCpuSeconds() - cpuBefore;
    long allocated = heapAllocations() - allocatedBefore;
    net::interruptSocket(loop.socket);
    os::joinThread(receiver);
    net::releaseSocket(loop.socket);
    printFigures(loop.received.load(), window, cpu, allocated);
    std::printf(" default_buffer=%d granted_buffer=%d\n", before, granted);
    return window.seen ? 0 : 1;
}

long reportsInTable(const TagTable& table) {
    long total = 0;
    for (std::int32_t k = 0; k < table.count(); ++k) total += table.rowView(k).activeCount;
    return total;
}

int runMonitor(const char* readerAddress) {
    TagTable table;
    ReaderConnection connection(table);
    connection.open(readerAddress);
    table.restart();
    double cpuBefore = os::processCpuSeconds();
    long allocatedBefore = heapAllocations();
    connection.tick();  // the login; the flood follows its acceptance
    // Row 0 takes every reports/tags-th report; count() covers the first ones.
    Window window = watch([&] {
        std::int32_t n = table.count();
        return n == 0 ? 0L : n + static_cast<long>(table.rowView(0).activeCount);
    });
    double cpu = os::processCpuSeconds() - cpuBefore;
    long allocated = heapAllocations() - allocatedBefore;
    std::int32_t landed = table.count();
    long delivered = reportsInTable(table);
    bool loggedIn = connection.isLoggedIn() != 0;
    connection.close();
    printFigures(delivered, window, cpu, allocated);
    std::printf(" landed=%d capacity=%d logged_in=%d\n", static_cast<int>(landed), TAG_CAPACITY,
                loggedIn ? 1 : 0);
    return window.seen ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "table") == 0) return runTable();
    if (argc == 2 && std::strcmp(argv[1], "bare") == 0) return runBare();
    if (argc == 3 && std::strcmp(argv[1], "monitor") == 0) return runMonitor(argv[2]);
    std::fprintf(stderr, "usage: load_bench table | bare | monitor READER_ADDRESS\n");
    return 2;
}
