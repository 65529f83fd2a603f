// The panel's logic against a fake view: input parsing, the button states across start, alert
// and stop, paging and the formatting of the grid.
#include "monitor/monitor_panel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "monitor/tagmon_resource.h"
#include "protocol/reader_connection.h"
#include "tags/tag_table.h"
#include "tests/monitor/fake_panel_view.h"
#include "tests/support/fake_reader.h"

namespace {

// Fixture members are built in declaration order, and each of `connection` and `panel` takes
// references to members declared above it, so moving `view` or `table` below them would hand over
// objects not yet constructed.
class PanelTest : public ::testing::Test {
  protected:
    // Runs before each test, so every test starts from the panel's start-up state, e.g. the
    // default reader address in the address box.
    void SetUp() override { panel.init(); }
    void TearDown() override {
        // "停止" is the start button's caption while running (see `started` below); pressing it once
        // more stops the panel, so no test ends with it still started.
        if (view.text(IDC_START) == "停止") panel.command(IDC_START);
    }

    // Each test types its own host before pressing start, because the fake view fails the test
    // when start reads an address not beginning with "127.".
    void startOn(int host) {
        view.type(IDC_READER_IP, testAddress(PANEL_BLOCK, host));
        panel.command(IDC_START);
    }
    // `row` counts data rows from 0; the +1 skips the header row of `gridCellIds`, so with seven
    // columns row 0 column 0 is index 7, id 1088 as the grid test checks.
    std::string cell(int row, int column) const {
        return view.text(MonitorPanel::gridCellIds[GRID_COLUMNS * (row + 1) + column]);
    }
    std::vector<std::string> rowTexts(int row) const {
        std::vector<std::string> texts;
        for (int column = 0; column < GRID_COLUMNS; ++column) texts.push_back(cell(row, column));
        return texts;
    }
    // Returns the first cell's fill but expects every other column to match it, so a row painted
    // only in part fails at the odd column.
    CellFill rowFill(int row) const {
        CellFill first = panel.cellFill(GRID_COLUMNS * (row + 1));
        for (int column = 1; column < GRID_COLUMNS; ++column) {
            EXPECT_EQ(panel.cellFill(GRID_COLUMNS * (row + 1) + column), first)
                << "row " << row << " column " << column;
        }
        return first;
    }

    // Defaults describe a plain report: state 0, rssi -30 and no extra bytes, which the paging
    // test shows as "正常", an empty extra column and distance "100".
    void addTag(std::uint32_t tagId, int station, std::uint8_t state = 0, std::int8_t rssi = -30,
                const Bytes& extra = {}) {
        table.upsert(tagId, station, state, rssi, extra.data(),
                     static_cast<std::int32_t>(extra.size()));
    }

    FakePanelView view;
    TagTable table;
    ReaderConnection connection{table};
    MonitorPanel panel{view, table, connection};
};

// Out of the signed range, parseSigned saturates and parseSignedInRange refuses.
TEST(PanelInput, ParsesLikeTheCLibraryButSaturatesOrRefuses) {
    // Each case gives the text, what `parseSigned` and `parseUnsigned` return, and whether
    // `parseSignedInRange` accepts it. Leading blanks and one sign are skipped, digits stop at the
    // first other character, and text with no digits gives 0 and is still accepted. Negative
    // values wrap in the unsigned parse ("-5" gives 4294967291); magnitudes past 32 bits saturate
    // ("-4294967296" gives 4294967295).
    constexpr bool REFUSED = false;
    struct Case {
        const char* text;
        std::int32_t asSigned;
        std::uint32_t asUnsigned;
        bool inRange;
    };
    const Case cases[] = {
        {"", 0, 0, true},
        {"abc", 0, 0, true},
        {"-", 0, 0, true},
        {"+ 3", 0, 0, true},
        {"42", 42, 42, true},
        {"007", 7, 7, true},
        {"  +17", 17, 17, true},
        {"\t 12abc", 12, 12, true},
        {" 3 4", 3, 3, true},
        {"-5", -5, 4294967291u, true},
        {"-0", 0, 0, true},
        {"2147483647", INT32_MAX, 2147483647u, true},
        {"0002147483647", INT32_MAX, 2147483647u, true},
        {" +2147483647x", INT32_MAX, 2147483647u, true},
        {"2147483648", INT32_MAX, 2147483648u, REFUSED},
        {"00002147483648", INT32_MAX, 2147483648u, REFUSED},
        {"-2147483648", INT32_MIN, 2147483648u, true},
        {"-2147483649", INT32_MIN, 2147483647u, REFUSED},
        {"4294967295", INT32_MAX, 4294967295u, REFUSED},
        {"4294967296", INT32_MAX, 4294967295u, REFUSED},
        {"-1", -1, 4294967295u, true},
        {"-4294967295", INT32_MIN, 1u, REFUSED},
        {"-4294967296", INT32_MIN, 4294967295u, REFUSED},
        {"99999999999", INT32_MAX, 4294967295u, REFUSED},
        {"999999999999999999", INT32_MAX, 4294967295u, REFUSED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MonitorPanel::parseSigned(c.text), c.asSigned) << '"' << c.text << '"';
        EXPECT_EQ(MonitorPanel::parseUnsigned(c.text), c.asUnsigned) << '"' << c.text << '"';
        // Seeded with 12345 so the last check proves a refused text leaves the output untouched.
        std::int32_t value = 12345;
        EXPECT_EQ(MonitorPanel::parseSignedInRange(c.text, &value), c.inRange)
            << '"' << c.text << '"';
        EXPECT_EQ(value, c.inRange ? c.asSigned : 12345) << '"' << c.text << '"';
    }
}

// Row 1's station cell is 1182, not the next number after row 0's ids, so the ids must come from
// the table rather than be computed; `cellIndexOf` has to invert the table for every index and
// give -1 for any control outside the grid.
TEST(PanelGrid, CellIdsFollowHeaderThenRowsInColumnOrder) {
    EXPECT_EQ(MonitorPanel::gridCellIds[0], 1046);
    EXPECT_EQ(MonitorPanel::gridCellIds[6], 1087);
    EXPECT_EQ(MonitorPanel::gridCellIds[7], 1088);                    // row 0, number
    EXPECT_EQ(MonitorPanel::gridCellIds[7 + 7 * 1 + 1], 1182);        // row 1, station
    EXPECT_EQ(MonitorPanel::gridCellIds[GRID_CELL_COUNT - 1], 1177);  // row 11, active count
    for (int index = 0; index < GRID_CELL_COUNT; ++index) {
        EXPECT_EQ(MonitorPanel::cellIndexOf(MonitorPanel::gridCellIds[index]), index);
    }
    EXPECT_EQ(MonitorPanel::cellIndexOf(IDC_START), -1);
}

struct ButtonState {
    const char* startText;
    bool ipEnabled;
    bool alertEnabled;
    const char* alertText;
    bool alertIdEnabled;
    bool sendEnabled;
    bool timer;
};

// In the lite build the send button must never be written at all, not just left disabled; the
// alert station box stays enabled in every state.
void expectState(const FakePanelView& view, const ButtonState& state, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(view.text(IDC_START), state.startText);
    EXPECT_EQ(view.enabled(IDC_READER_IP), state.ipEnabled);
    EXPECT_EQ(view.enabled(IDC_ALERT), state.alertEnabled);
    EXPECT_EQ(view.text(IDC_ALERT), state.alertText);
    EXPECT_EQ(view.enabled(IDC_ALERT_TAG_ID), state.alertIdEnabled);
#ifdef TAGMON_LITE
    EXPECT_FALSE(view.touched(IDC_SEND));
#else
    EXPECT_EQ(view.enabled(IDC_SEND), state.sendEnabled);
#endif
    EXPECT_EQ(view.timerRunning(), state.timer);
    EXPECT_TRUE(view.enabled(IDC_ALERT_STATION));
}

TEST_F(PanelTest, ButtonsFollowStartAlertAndStop) {
    const ButtonState stopped{"开始", true, false, "启动", true, false, false};
    const ButtonState started{"停止", false, true, "启动", true, true, true};
    const ButtonState alerting{"停止", false, true, "停止", false, true, true};

    // The fake starts with no texts, so the template's captions are typed in first; the panel
    // itself must rewrite them on start, alert and stop.
    view.type(IDC_START, "开始");
    view.type(IDC_ALERT, "启动");
    expectState(view, stopped, "after start-up");
    EXPECT_EQ(view.text(IDC_READER_IP), DEFAULT_READER_IP);

    startOn(1);
    expectState(view, started, "after start");
    view.type(IDC_ALERT_TAG_ID, "7");
    view.type(IDC_ALERT_STATION, "3");
    panel.command(IDC_ALERT);
    expectState(view, alerting, "after alert on");
    panel.command(IDC_ALERT);
    expectState(view, started, "after alert off");
    // The alert is switched on again and start pressed while it runs; stopping must also reset the
    // alert caption to "启动" and re-enable the id box.
    panel.command(IDC_ALERT);
    panel.command(IDC_START);
    expectState(view, stopped, "after stop during an alert");
    startOn(1);
    expectState(view, started, "after a second start");

#ifdef TAGMON_LITE
    panel.command(IDC_SEND);  // no such button in this build: nothing happens
    expectState(view, started, "after a stray send command");
#endif
}

// The table shows the rules: the id must parse inside the signed range and not be negative, and
// the station must lie in 0..33. An empty id is refused, but "abc", which parses to 0, is taken,
// and so is an empty station.
TEST_F(PanelTest, RejectedAlertInputChangesNothing) {
    struct Case {
        const char* tagId;
        const char* station;
        bool accepted;
    };
    const Case cases[] = {
        {"", "1", false},
        {"-1", "1", false},
        {"5", "34", false},
        {"5", "-1", false},
        {"5", "33", true},
        {"5", "", true},
        {"abc", "0", true},
        {" +9x", " 2", true},
        {"2147483647", "1", true},
        {"2147483648", "1", false},
        {"4294967296", "1", false},
        {"99999999999", "1", false},
        {"-99999999999", "1", false},
    };
    startOn(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("id \"") + c.tagId + "\" station \"" + c.station + '"');
        view.type(IDC_ALERT_TAG_ID, c.tagId);
        view.type(IDC_ALERT_STATION, c.station);
        panel.command(IDC_ALERT);
        // An accepted alert flips the caption and locks the id box; the next line switches it off,
        // so each case starts idle.
        EXPECT_EQ(view.text(IDC_ALERT), c.accepted ? "停止" : "启动");
        EXPECT_EQ(view.enabled(IDC_ALERT_TAG_ID), !c.accepted);
        if (c.accepted) panel.command(IDC_ALERT);
    }
}

TEST_F(PanelTest, PagesTwelveRowsAtATime) {
    startOn(3);
    for (std::uint32_t id = 1; id <= 12; ++id) addTag(id * 10, 1);
    panel.redraw();
    // Twelve tags exactly fill page 0, so "next" has no page to go to and page 0 stays shown.
    panel.command(IDC_NEXT_PAGE);  // twelve tags fit on page 0
    EXPECT_EQ(cell(0, 0), "1");
    EXPECT_EQ(cell(11, 0), "12");
    EXPECT_EQ(view.text(IDC_STATUS_TOTAL), "12");

    addTag(130, 1);
    panel.command(IDC_NEXT_PAGE);
    // The thirteenth tag opens page 1: number 13, station 1, id 130, "正常", no extra bytes,
    // distance 100 for rssi -30, one report.
    EXPECT_EQ(rowTexts(0), (std::vector<std::string>{"13", "1", "130", "正常", "", "100", "1"}));
    for (int row = 1; row < GRID_ROWS; ++row) {
        EXPECT_EQ(rowTexts(row), std::vector<std::string>(GRID_COLUMNS)) << "row " << row;
    }
    panel.command(IDC_NEXT_PAGE);
    EXPECT_EQ(cell(0, 0), "13");

    panel.command(IDC_PREVIOUS_PAGE);
    EXPECT_EQ(cell(0, 0), "1");
    // "Previous" on page 0 stays there; cell (1, 2) "20" is the second tag, id 2 × 10.
    panel.command(IDC_PREVIOUS_PAGE);
    EXPECT_EQ(cell(0, 0), "1");
    EXPECT_EQ(cell(1, 2), "20");

    // After a stop the records stay and can still be paged through.
    panel.command(IDC_START);
    panel.command(IDC_NEXT_PAGE);
    EXPECT_EQ(cell(0, 0), "13");

    // A new start empties the grid and the counts before the first tick.
    startOn(3);
    EXPECT_EQ(rowTexts(0), std::vector<std::string>(GRID_COLUMNS));
    EXPECT_EQ(view.text(IDC_STATUS_CONNECTION), "未连接");
    EXPECT_EQ(view.text(IDC_STATUS_TOTAL), "0");
    EXPECT_EQ(view.text(IDC_STATUS_OFFLINE), "0");
}

// State 0x61 shows "欠压" and 0xE0 "正常"; id 0x80000001 prints as signed, -2147483647; extra bytes
// print as lowercase hex pairs split by spaces; rssi -8 shows distance 0.
TEST_F(PanelTest, FormatsEveryColumnAndPaintsOfflineRowsRed) {
    startOn(4);
    addTag(12345, 5, 0x61, -30, {0x01, 0x02, 0x0A});  // three extra bytes, low battery
    addTag(0x80000001u, 33, 0xE0, -8, {0, 1, 2, 3, 4, 5, 0xFF});
    panel.redraw();
    EXPECT_EQ(rowTexts(0),
              (std::vector<std::string>{"1", "5", "12345", "欠压", "01 02 0a", "100", "1"}));
    EXPECT_EQ(rowTexts(1), (std::vector<std::string>{"2", "33", "-2147483647", "正常",
                                                     "00 01 02 03 04 05 ff", "0", "1"}));
    EXPECT_EQ(rowFill(0), CELL_NORMAL);
    EXPECT_EQ(panel.cellFill(0), CELL_HEADER);

    // Ten silent seconds: both rows turn red and lose their distance, the rest stays.
    for (int second = 0; second < OFFLINE_COUNTDOWN; ++second) table.age();
    view.forgetRepaints();
    panel.redraw();
    EXPECT_EQ(rowTexts(0),
              (std::vector<std::string>{"1", "5", "12345", "欠压", "01 02 0a", "", "1"}));
    EXPECT_EQ(rowTexts(1), (std::vector<std::string>{"2", "33", "-2147483647", "正常",
                                                     "00 01 02 03 04 05 ff", "", "1"}));
    EXPECT_EQ(rowFill(0), CELL_OFFLINE);
    EXPECT_EQ(rowFill(1), CELL_OFFLINE);
    for (int column = 0; column < GRID_COLUMNS; ++column) {
        // `GRID_COLUMNS * 2 + column` is data row 1; each of its cells must be repainted, not only
        // have its fill changed.
        EXPECT_TRUE(view.repainted(MonitorPanel::gridCellIds[GRID_COLUMNS * 2 + column]));
    }
    // Index `GRID_COLUMNS * 3` is the first cell of data row 2, which holds no record and keeps
    // the normal fill.
    EXPECT_EQ(panel.cellFill(GRID_COLUMNS * 3), CELL_NORMAL);  // empty row 2

    // The next tick counts them offline; a new report brings the first one back.
    panel.tick();
    EXPECT_EQ(view.text(IDC_STATUS_TOTAL), "2");
    EXPECT_EQ(view.text(IDC_STATUS_OFFLINE), "2");
    EXPECT_EQ(cell(1, 6), "0");
    // A new report for 12345 with state 0 and rssi -55 clears its extra bytes, shows distance 1000
    // and restores the normal fill, while row 1 stays offline.
    addTag(12345, 5, 0x00, -55);
    panel.redraw();
    EXPECT_EQ(rowTexts(0), (std::vector<std::string>{"1", "5", "12345", "正常", "", "1000", "1"}));
    EXPECT_EQ(rowFill(0), CELL_NORMAL);
    EXPECT_EQ(rowFill(1), CELL_OFFLINE);

    // Clearing a row resets both its texts and its fill.
    panel.clearRow(1);
    EXPECT_EQ(rowFill(1), CELL_NORMAL);
    EXPECT_EQ(rowTexts(1), std::vector<std::string>(GRID_COLUMNS));
}

// The receive thread inserts new tags below the page while the interface thread redraws it:
// every insert shifts the page's records by one. Whatever moment a page shows, its rows are
// consecutive records in order, never one tag twice.
TEST_F(PanelTest, PageShowsOneMomentOfTheTableWhileItFills) {
    startOn(5);
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        // A full table takes no new tags, so this thread empties it and fills it again for as
        // long as pages are being checked (it is the one thread that changes records).
        while (!done.load()) {
            table.restart();
            for (std::uint32_t id = TAG_CAPACITY; id > 0 && !done.load(); --id) addTag(id, 1);
        }
    });
    // The receiver adds ids from `TAG_CAPACITY` down to 1; a page read in one piece numbers its
    // rows from 1 and lists ids in increasing order, so a repeated or out-of-order id means the
    // redraw saw two moments of the table.
    for (int page = 0; page < 10000; ++page) {
        panel.redraw();
        long previousId = -1;
        for (int row = 0; row < GRID_ROWS && !cell(row, 0).empty(); ++row) {
            EXPECT_EQ(cell(row, 0), std::to_string(row + 1)) << "page " << page;
            long id = std::stol(cell(row, 2));
            EXPECT_GT(id, previousId) << "row " << row << " of page " << page;
            previousId = id;
        }
        // Stops at the first bad page instead of reporting the same fault up to 10000 times.
        if (HasFailure()) break;
    }
    // `done` is set before the join so the receiver's loops end; otherwise `join` would wait
    // forever.
    done = true;
    receiver.join();
}

}  // namespace
