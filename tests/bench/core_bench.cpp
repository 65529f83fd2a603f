// Throughput of the monitor core: what one tag report costs in the table at full capacity,
// what the once-a-second ageing pass costs, and how many datagrams a second the receive
// thread takes from a loopback flood. Run: build/native/tests/bench/core_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "platform/net.h"
#include "platform/thread.h"
#include "protocol/frame.h"
#include "protocol/reader_connection.h"
#include "tags/tag_table.h"
#include "tests/bench/counting_new.h"
#include "tests/support/fake_reader.h"

namespace {

// One table for every benchmark, as a monitor has one.
TagTable& fillTable() {
    static TagTable table;
    table.restart();
    for (int k = 0; k < TAG_CAPACITY; ++k)
        table.upsert(static_cast<std::uint32_t>(k), 0, 0, -50, nullptr, 0);
    return table;
}

// The worst case of the linear search: the last record in the table.
void BM_UpsertKnownTagAtEndOfFullTable(benchmark::State& state) {
    TagTable& table = fillTable();
    for (auto _ : state) table.upsert(TAG_CAPACITY - 1, 0, 0, -50, nullptr, 0);
    state.SetLabel(std::to_string(TAG_CAPACITY) + " records");
}
BENCHMARK(BM_UpsertKnownTagAtEndOfFullTable);

// A known tag in a table of state.range(0) records, the keys visited in a scattered order so
// neither the search path nor the branch history repeats from one report to the next. The
// search should grow with the logarithm of the size: 3000 records within 3x the cost of 10.
void BM_UpsertKnownTagBySize(benchmark::State& state) {
    TagTable& table = fillTable();
    table.restart();
    const std::uint32_t records = static_cast<std::uint32_t>(state.range(0));
    for (std::uint32_t k = 0; k < records; ++k) table.upsert(k * 16, 0, 0, -50, nullptr, 0);
    std::uint32_t k = 0;
    for (auto _ : state) {
        k = (k + 7919) % records;
        table.upsert(k * 16, 0, 0, -50, nullptr, 0);
    }
}
BENCHMARK(BM_UpsertKnownTagBySize)->Arg(10)->Arg(100)->Arg(1000)->Arg(TAG_CAPACITY);

void BM_UpsertNewTagIntoFullTable(benchmark::State& state) {
    TagTable& table = fillTable();
    for (auto _ : state) table.upsert(0xFFFFFFFFu, 1, 0, -50, nullptr, 0);
}
BENCHMARK(BM_UpsertNewTagIntoFullTable);

void BM_AgePassOverFullTable(benchmark::State& state) {
    TagTable& table = fillTable();
    for (auto _ : state) benchmark::DoNotOptimize(table.age());
}
BENCHMARK(BM_AgePassOverFullTable);

// Datagrams a second through socket, frame check, dispatch and table, with a sender on the
// same machine; also counts heap allocations made while the flood is received (expected 0).
void BM_ReceiveThroughput(benchmark::State& state) {
    TagTable& table = fillTable();
    ReaderConnection connection(table);
    std::string address = testAddress(BENCH_BLOCK, 1);
    FakeReader reader(address);
    connection.open(address.c_str());
    connection.tick();
    reader.receive();  // the login request tells the reader where the monitor listens
    Bytes report = makeFrame(TagReport, tagReportPayload(1, 500, 0x20, {0x42}, -50));
    long handled = 0;
    long allocationsDuring = 0;
    for (auto _ : state) {
        table.restart();
        table.upsert(500, 1, 0, -50, nullptr, 0);
        long before = heapAllocations();
        auto start = std::chrono::steady_clock::now();
        const int burst = 20000;
        for (int k = 0; k < burst; ++k) {
            reader.send(report);
            if (k % 64 == 63) os::sleepMs(0);
        }
        // Wait until the table has seen what got through (loopback may drop under load). The
        // time counted ends at the last change seen, not after the quiet wait that shows it
        // was the last: that wait alone is longer than the whole burst.
        std::int32_t last = -1;
        auto lastChange = start;
        for (int idle = 0; idle < 20;) {
            os::sleepMs(1);
            std::int32_t now = table.rowView(0).activeCount;
            if (now != last) {
                lastChange = std::chrono::steady_clock::now();
                idle = 0;
            } else {
                ++idle;
            }
            last = now;
        }
        state.SetIterationTime(std::chrono::duration<double>(lastChange - start).count());
        allocationsDuring += heapAllocations() - before;
        handled += last - 1;
    }
    connection.close();
    state.counters["datagrams/s"] =
        benchmark::Counter(static_cast<double>(handled), benchmark::Counter::kIsRate);
    state.counters["allocations"] = static_cast<double>(allocationsDuring);
}
BENCHMARK(BM_ReceiveThroughput)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
