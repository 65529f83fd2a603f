// The panel under a flood: a sender thread floods the monitor's socket with tag reports while
// the interface thread runs stop/start cycles, each logging in again, ticking (ageing and
// redrawing) and paging. After every start a receive thread reads the new socket (only it can
// take the login reply), and whatever the grid or the table shows is one consistent picture:
// rows in order, no key twice, no row put together from two records.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "monitor/monitor_panel.h"
#include "monitor/tagmon_resource.h"
#include "platform/net.h"
#include "platform/thread.h"
#include "protocol/frame.h"
#include "protocol/reader_connection.h"
#include "tests/monitor/fake_panel_view.h"
#include "tests/support/fake_reader.h"
#include "tests/support/report_flood.h"

namespace {

constexpr int CYCLES = 200;
constexpr int TYPE_OFFSET = 5;

std::string extraText(std::uint32_t tagId, int station) {
    std::string text;
    for (int k = 0; k < TAG_EXTRA_MAX; ++k) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x", floodExtraByte(tagId, station, k));
        text += (k ? " " : "") + std::string(pair);
    }
    return text;
}

class PanelStressTest : public ::testing::Test {
  protected:
    void SetUp() override { panel.init(); }
    void TearDown() override {
        if (view.text(IDC_START) == "停止") panel.command(IDC_START);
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
        std::vector<TagRowView> rows(static_cast<std::size_t>(table.count()));
        std::int32_t copied =
            table.rowViews(0, static_cast<std::int32_t>(rows.size()), rows.data());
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
                EXPECT_EQ(row.extra[b], floodExtraByte(row.tagId, row.station, b)) << b;
        }
    }

    FakePanelView view;
    TagTable table;
    ReaderConnection connection{table};
    MonitorPanel panel{view, table, connection};
};

// Skips the heartbeats a previous run's ticks may have left waiting.
bool receiveLogin(FakeReader& reader) {
    for (Bytes frame = reader.receive(); !frame.empty(); frame = reader.receive()) {
        if (frame.size() > TYPE_OFFSET && frame[TYPE_OFFSET] == LoginRequest) return true;
    }
    return false;
}

TEST_F(PanelStressTest, FloodDuringStopStartCyclesLeavesOneConsistentPicture) {
    std::string address = testAddress(PANEL_BLOCK, 14);
    FakeReader reader(address);
    ASSERT_TRUE(reader.bound()) << address;
    view.type(IDC_READER_IP, address);
    ReportFlood flood(net::parseAddress(address.c_str()), 64);

    for (int cycle = 0; cycle < CYCLES && !HasFailure(); ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        panel.command(IDC_START);
        panel.tick();
        ASSERT_TRUE(receiveLogin(reader));
        flood.aimAt(reader.monitor().port);
        reader.sendFrame(LoginReply, {0x00, 0x00});
        ASSERT_TRUE(eventually([&] { return connection.isLoggedIn() == 1; }));
        ASSERT_TRUE(eventually([&] { return table.count() > GRID_ROWS; }));
        for (int tick = 0; tick < 3; ++tick) {
            panel.tick();
            expectConsistentPage(0);
            panel.command(IDC_NEXT_PAGE);
            expectConsistentPage(1);
            panel.command(IDC_PREVIOUS_PAGE);
        }
        panel.command(IDC_START);
        expectConsistentTable();
    }
}

}  // namespace
