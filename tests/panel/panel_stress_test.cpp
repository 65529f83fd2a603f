// The panel under a flood: a sender thread floods the monitor's socket with tag reports while
// the interface thread runs stop/start cycles, each logging in again, ticking (ageing and
// redrawing) and paging. After every start a receive thread reads the new socket (only it can
// take the login reply), and whatever the grid or the table shows is one consistent picture:
// rows in order, no key twice, no row put together from two records.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "monitor/monitor_panel.h"
#include "monitor/resource.h"
#include "platform/net.h"
#include "platform/thread.h"
#include "protocol/frame.h"
#include "protocol/reader_connection.h"
#include "tests/panel/fake_panel_view.h"
#include "tests/unit/fake_reader.h"

namespace {

constexpr int CYCLES = 200;
constexpr int KEYS = 400;  // more than a page, fewer than either capacity
constexpr int STATIONS_PER_TAG = 4;
constexpr int TYPE_OFFSET = 5;

std::uint32_t keyTagId(int key) {
    return 1000u + static_cast<std::uint32_t>(key / STATIONS_PER_TAG);
}
int keyStation(int key) {
    return key % STATIONS_PER_TAG * 8;
}

// Every report of one (tag, station) carries the same seven extra bytes, so a row whose extra
// bytes do not belong to its key was put together from two records.
std::uint8_t extraByte(std::uint32_t tagId, int station, int k) {
    return static_cast<std::uint8_t>(tagId * 7u + static_cast<std::uint32_t>(station) * 13u +
                                     static_cast<std::uint32_t>(k));
}

std::string extraText(std::uint32_t tagId, int station) {
    std::string text;
    for (int k = 0; k < TAG_EXTRA_MAX; ++k) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x", extraByte(tagId, station, k));
        text += (k ? " " : "") + std::string(pair);
    }
    return text;
}

// Reports of KEYS keys in a scattered order, as fast as the socket takes them with a breather
// now and then, to the port the monitor last logged in from.
class Flood {
  public:
    explicit Flood(std::uint32_t monitorAddress) : address_(monitorAddress) {
        for (int key = 0; key < KEYS; ++key) {
            Bytes extra;
            for (int k = 0; k < TAG_EXTRA_MAX; ++k)
                extra.push_back(extraByte(keyTagId(key), keyStation(key), k));
            frames_.push_back(makeFrame(
                TagReport, tagReportPayload(keyStation(key), keyTagId(key), 0xE0 | (key & 1), extra,
                                            static_cast<std::int8_t>(-40 - key % 50))));
        }
        socket_ = net::openUdp({0, 0});
        thread_ = std::thread([this] { run(); });
    }
    ~Flood() {
        stop_ = true;
        thread_.join();
        net::closeSocket(socket_);
    }
    void aimAt(std::uint16_t port) { port_ = port; }

  private:
    void run() {
        for (int k = 0; !stop_.load(); ++k) {
            std::uint16_t port = port_.load();
            if (port == 0 || k % 64 == 0) {
                os::sleepMs(1);
                if (port == 0) continue;
            }
            const Bytes& frame = frames_[static_cast<std::size_t>(k * 7919 % KEYS)];
            net::sendTo(socket_, frame.data(), static_cast<int>(frame.size()), {address_, port});
        }
    }

    std::uint32_t address_;
    std::vector<Bytes> frames_;
    net::SocketHandle socket_;
    std::atomic<std::uint16_t> port_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class PanelStressTest : public ::testing::Test {
  protected:
    void SetUp() override { MonitorPanel::init(view); }
    void TearDown() override {
        if (view.text(IDC_START) == "停止") MonitorPanel::command(IDC_START);
    }

    std::string cell(int row, int column) const {
        return view.text(MonitorPanel::gridCellIds[GRID_COLUMNS * (row + 1) + column]);
    }

    // The rows of the page on show, as the operator reads them.
    void expectConsistentPage(int page) {
        std::set<std::pair<std::uint32_t, int>> keys;
        std::uint32_t previousId = 0;
        for (int row = 0; row < GRID_ROWS && !cell(row, 0).empty(); ++row) {
            SCOPED_TRACE("page " + std::to_string(page) + ", row " + std::to_string(row));
            EXPECT_EQ(cell(row, 0), std::to_string(page * GRID_ROWS + row + 1));
            std::uint32_t tagId = static_cast<std::uint32_t>(std::stoul(cell(row, 2)));
            int station = std::stoi(cell(row, 1));
            EXPECT_GE(tagId, previousId);
            EXPECT_TRUE(keys.insert({tagId, station}).second);
            EXPECT_EQ(cell(row, 4), extraText(tagId, station));
            previousId = tagId;
        }
    }

    // The whole table, once the receive thread has ended.
    void expectConsistentTable() {
        std::vector<TagRowView> rows(static_cast<std::size_t>(TagTable::count()));
        std::int32_t copied =
            TagTable::rowViews(0, static_cast<std::int32_t>(rows.size()), rows.data());
        ASSERT_EQ(copied, static_cast<std::int32_t>(rows.size()));
        std::set<std::pair<std::uint32_t, int>> keys;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const TagRowView& row = rows[k];
            SCOPED_TRACE("record " + std::to_string(k));
            if (k > 0) {
                EXPECT_GE(row.tagId, rows[k - 1].tagId);
            }
            EXPECT_TRUE(keys.insert({row.tagId, row.station}).second);
            for (int b = 0; b < TAG_EXTRA_MAX; ++b)
                EXPECT_EQ(row.extra[b], extraByte(row.tagId, row.station, b)) << b;
        }
    }

    FakePanelView view;
};

// Skips the heartbeats a previous run's ticks may have left waiting.
bool receiveLogin(FakeReader& reader) {
    for (Bytes frame = reader.receive(); !frame.empty(); frame = reader.receive()) {
        if (frame.size() > TYPE_OFFSET && frame[TYPE_OFFSET] == LoginRequest) return true;
    }
    return false;
}

TEST_F(PanelStressTest, FloodDuringStopStartCyclesLeavesOneConsistentPicture) {
    std::string address = testAddress(PANEL_ADDRESS_BLOCK, 14);
    FakeReader reader(address);
    ASSERT_TRUE(reader.bound()) << address;
    view.type(IDC_READER_IP, address);
    Flood flood(net::parseAddress(address.c_str()));

    for (int cycle = 0; cycle < CYCLES && !HasFailure(); ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        MonitorPanel::command(IDC_START);
        MonitorPanel::tick();
        ASSERT_TRUE(receiveLogin(reader));
        flood.aimAt(reader.monitor().port);
        reader.sendFrame(LoginReply, {0x00, 0x00});
        ASSERT_TRUE(eventually([] { return ReaderConnection::isLoggedIn() == 1; }));
        ASSERT_TRUE(eventually([] { return TagTable::count() > GRID_ROWS; }));
        for (int tick = 0; tick < 3; ++tick) {
            MonitorPanel::tick();
            expectConsistentPage(0);
            MonitorPanel::command(IDC_NEXT_PAGE);
            expectConsistentPage(1);
            MonitorPanel::command(IDC_PREVIOUS_PAGE);
        }
        MonitorPanel::command(IDC_START);
        expectConsistentTable();
    }
}

}  // namespace
