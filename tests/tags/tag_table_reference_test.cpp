// The table's search and insertion against a plain reference: a walk from the start for the
// key and a record-by-record shift from the end for a new one, as the table first did it.
// Long random report streams must leave both with the same rows in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tags/tag_table.h"
#include "tests/tags/table_fixture.h"

namespace {

struct Report {
    std::uint32_t tagId;
    std::int32_t station;
    std::uint8_t state;
    std::int8_t rssi;
    std::uint8_t extra[8];
    std::int32_t extraCount;
};

class ReferenceTable {
  public:
    void upsert(const Report& r) {
        for (TagRecord& record : records_) {
            if (record.tagId == r.tagId && record.station == r.station) {
                record.state = r.state;
                record.rssi[record.position] = r.rssi;
                if (++record.position == 3) {
                    record.position = 0;
                    record.filling = 0;
                }
                record.activeCount += 1;
                copyExtra(record, r);
                return;
            }
        }
        if (static_cast<int>(records_.size()) >= TAG_CAPACITY) return;
        std::size_t n = records_.size();
        records_.push_back(TagRecord{});
        while (n > 0 && r.tagId < records_[n - 1].tagId) {
            records_[n] = records_[n - 1];
            --n;
        }
        TagRecord& record = records_[n];
        record = TagRecord{};
        record.tagId = r.tagId;
        record.station = r.station;
        record.state = r.state;
        record.rssi[0] = r.rssi;
        record.position = 1;
        record.filling = 1;
        record.activeCount = 1;
        copyExtra(record, r);
    }

    const std::vector<TagRecord>& records() const { return records_; }

    static int strongestSample(const TagRecord& record) {
        int strongest = record.rssi[0];
        int valid = record.filling ? record.position : 3;
        for (int k = 1; k < valid; ++k)
            if (record.rssi[k] > strongest) strongest = record.rssi[k];
        return strongest;
    }

  private:
    static void copyExtra(TagRecord& record, const Report& r) {
        if (r.extraCount > 0)
            std::memcpy(record.extra, r.extra, static_cast<std::size_t>(std::min(r.extraCount, 7)));
    }

    std::vector<TagRecord> records_;
};

// splitmix64: the same stream natively and under Wine.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }

  private:
    std::uint64_t state_;
};

// How a stream picks its tag ids.
enum IdSource {
    FEW_IDS_MANY_STATIONS,  // ids on all 34 stations: long runs of equal ids, and more keys
                            // than the table holds
    SPREAD_IDS,             // the whole 32-bit range: fills the table, then drops new keys
    EDGE_IDS,               // 0, the sign boundary and the top, on every station
    DESCENDING_IDS,         // every new id below all others: the longest shifts
};

std::uint32_t pickId(IdSource source, Random& random, std::uint32_t sequence) {
    static const std::uint32_t edges[] = {0u,          1u,          0x7FFFFFFFu,
                                          0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    switch (source) {
        case FEW_IDS_MANY_STATIONS:
            return 1000u + random.below(TAG_CAPACITY / 25) * 7u;
        case SPREAD_IDS:
            return static_cast<std::uint32_t>(random.next() >> 32);
        case EDGE_IDS:
            return edges[random.below(6)];
        case DESCENDING_IDS:
            // Mostly a fresh id below all earlier ones, now and then a known one again.
            return random.below(4) == 0 ? 0xFFFFFFFFu - random.below(sequence + 1)
                                        : 0xFFFFFFFFu - sequence;
    }
    return 0;
}

Report randomReport(IdSource source, Random& random, std::uint32_t sequence) {
    Report r{};
    r.tagId = pickId(source, random, sequence);
    r.station = static_cast<std::int32_t>(random.below(34));
    r.extraCount = static_cast<std::int32_t>(random.below(9));  // 8: more than the table keeps
    r.state = static_cast<std::uint8_t>((std::min(r.extraCount, 7) << 5) | random.below(32));
    r.rssi = static_cast<std::int8_t>(random.below(256));
    for (std::uint8_t& byte : r.extra) byte = static_cast<std::uint8_t>(random.below(256));
    return r;
}

// Distance of a record whose strongest valid sample is `rssi`, taken from the table itself:
// the comparison is about which samples the rows hold, not about the estimate.
std::vector<std::int32_t> distanceBySample(TagTable& table) {
    std::vector<std::int32_t> distance(256);
    for (int rssi = -128; rssi < 128; ++rssi) {
        table.restart();
        table.upsert(1, 0, 0, static_cast<std::int8_t>(rssi), nullptr, 0);
        distance[static_cast<std::size_t>(rssi + 128)] = table.rowView(0).distance;
    }
    table.restart();
    return distance;
}

// Stops at the first differing row so a fault gives one message, not thousands.
void expectSameRows(const TagTable& table, const ReferenceTable& reference,
                    const std::vector<std::int32_t>& distance, const std::string& when) {
    const std::vector<TagRecord>& expected = reference.records();
    ASSERT_EQ(table.count(), static_cast<std::int32_t>(expected.size())) << when;
    for (std::int32_t k = 0; k < table.count(); ++k) {
        const TagRecord& e = expected[static_cast<std::size_t>(k)];
        TagRowView row = table.rowView(k);
        SCOPED_TRACE(when + ", row " + std::to_string(k));
        ASSERT_EQ(row.index, k);
        ASSERT_EQ(row.tagId, e.tagId);
        ASSERT_EQ(row.station, e.station);
        ASSERT_EQ(row.state, e.state);
        ASSERT_EQ(0, std::memcmp(row.extra, e.extra, sizeof row.extra));
        ASSERT_EQ(row.activeCount, e.activeCount);
        ASSERT_EQ(row.distance,
                  distance[static_cast<std::size_t>(ReferenceTable::strongestSample(e) + 128)]);
    }
}

}  // namespace

using TagTableReferenceTest = TableFixture;

TEST_F(TagTableReferenceTest, RandomStreamsGiveTheSameRowsAsALinearWalk) {
    const std::vector<std::int32_t> distance = distanceBySample(table);
    struct Case {
        const char* name;
        IdSource source;
        std::uint64_t seed;
        int reports;
    } cases[] = {
        {"few ids on many stations", FEW_IDS_MANY_STATIONS, 1, 4 * TAG_CAPACITY},
        {"spread ids past capacity", SPREAD_IDS, 2, 2 * TAG_CAPACITY},
        {"edge ids", EDGE_IDS, 3, 2000},
        {"descending ids", DESCENDING_IDS, 4, TAG_CAPACITY + 500},
    };
    for (const Case& c : cases) {
        table.restart();
        ReferenceTable reference;
        Random random(c.seed);
        for (int k = 0; k < c.reports; ++k) {
            Report r = randomReport(c.source, random, static_cast<std::uint32_t>(k));
            reference.upsert(r);
            table.upsert(r.tagId, r.station, r.state, r.rssi, r.extra, r.extraCount);
            if (k % 997 == 0) expectSameRows(table, reference, distance, c.name);
            if (HasFatalFailure()) return;
        }
        expectSameRows(table, reference, distance, c.name);
        if (HasFatalFailure()) return;
    }
}
