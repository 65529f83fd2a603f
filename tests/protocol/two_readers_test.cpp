// Two connections, each filling its own table, in one process against two readers on two
// loopback addresses at once: both log in, each table holds only its reader's tags, and
// stopping one leaves the other running. Native only: under Wine a bind to 127.a.b.c:4099 takes
// the port on every address, so two readers cannot listen side by side there.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/reader_connection.h"
#include "tags/tag_table.h"
#include "tests/support/fake_reader.h"

namespace {

constexpr int TYPE_OFFSET = 5;
constexpr std::uint32_t TAGS_PER_READER = 200;

// One reader of a site and the monitor's side of it.
struct Link {
    explicit Link(int host) : address(testAddress(CORE_BLOCK, host)), reader(address) {}

    std::string address;
    FakeReader reader;
    TagTable table;
    ReaderConnection connection{table};
};

std::vector<std::uint8_t> typesOf(const std::vector<Bytes>& frames) {
    std::vector<std::uint8_t> types;
    for (const Bytes& frame : frames)
        types.push_back(frame.size() > TYPE_OFFSET ? frame[TYPE_OFFSET] : 0xFF);
    return types;
}

std::set<std::uint32_t> tagIds(const TagTable& table) {
    std::vector<TagRowView> rows(static_cast<std::size_t>(table.capacity()));
    std::int32_t count = table.rowViews(0, table.capacity(), rows.data());
    std::set<std::uint32_t> ids;
    for (std::int32_t k = 0; k < count; ++k) ids.insert(rows[static_cast<std::size_t>(k)].tagId);
    return ids;
}

std::set<std::uint32_t> idRange(std::uint32_t first, std::uint32_t count) {
    std::set<std::uint32_t> ids;
    for (std::uint32_t id = first; id < first + count; ++id) ids.insert(id);
    return ids;
}

// Reports of `count` tags from `first` on, sent by `link`'s reader on a thread of its own.
std::thread reportFrom(Link& link, std::uint32_t first, std::uint32_t count) {
    return std::thread([&link, first, count] {
        for (std::uint32_t id = first; id < first + count; ++id)
            link.reader.sendFrame(TagReport,
                                  tagReportPayload(static_cast<int>(id % 3), id, 0, {}, -40));
    });
}

}  // namespace

TEST(TwoReaders, EachConnectionFillsItsOwnTableAndStopsAlone) {
    Link a(40);
    Link b(41);
    ASSERT_TRUE(a.reader.bound()) << a.address;
    ASSERT_TRUE(b.reader.bound()) << b.address;

    // Both log in at once.
    for (Link* link : {&a, &b}) {
        link->connection.open(link->address.c_str());
        link->table.restart();
        link->connection.tick();
    }
    for (Link* link : {&a, &b}) {
        ASSERT_EQ(typesOf(link->reader.drain(100)), std::vector<std::uint8_t>{LoginRequest});
        link->reader.sendFrame(LoginReply, {0x00, 0x00});
    }
    ASSERT_TRUE(eventually(
        [&] { return a.connection.isLoggedIn() == 1 && b.connection.isLoggedIn() == 1; }));

    // Both readers report at the same time; each table takes its own reader's tags only.
    std::thread reportsA = reportFrom(a, 1000, TAGS_PER_READER);
    std::thread reportsB = reportFrom(b, 2000, TAGS_PER_READER);
    reportsA.join();
    reportsB.join();
    ASSERT_TRUE(eventually([&] {
        return a.table.count() == static_cast<std::int32_t>(TAGS_PER_READER) &&
               b.table.count() == static_cast<std::int32_t>(TAGS_PER_READER);
    })) << a.table.count()
        << " and " << b.table.count();
    EXPECT_EQ(tagIds(a.table), idRange(1000, TAGS_PER_READER));
    EXPECT_EQ(tagIds(b.table), idRange(2000, TAGS_PER_READER));

    // The first stops as the panel stops it; the second goes on.
    a.table.halt();
    a.connection.close();
    EXPECT_EQ(a.connection.isLoggedIn(), 0);
    EXPECT_EQ(b.connection.isLoggedIn(), 1);

    reportFrom(b, 3000, 50).join();
    ASSERT_TRUE(eventually([&] { return b.table.count() == 250; })) << b.table.count();
    EXPECT_EQ(tagIds(a.table), idRange(1000, TAGS_PER_READER));

    // Past the silence limit with only heartbeats answered: the second stays logged in, the
    // first sends nothing any more.
    int heartbeats = 0;
    for (int tick = 2; tick <= SILENCE_LIMIT + 5; ++tick) {
        a.connection.tick();
        b.connection.tick();
        for (std::uint8_t type : typesOf(b.reader.drain(30))) {
            ASSERT_EQ(type, Heartbeat) << "tick " << tick;
            ++heartbeats;
            b.reader.sendFrame(HeartbeatAck, {0x00});
            ASSERT_TRUE(eventually([&] { return b.connection.silenceTickCount() == 0; }));
        }
        ASSERT_EQ(b.connection.isLoggedIn(), 1) << "tick " << tick;
    }
    EXPECT_GE(heartbeats, 3);
    EXPECT_TRUE(a.reader.drain(100).empty());
}
