// Monitoring as the operator sees it: login, the sorted grid and its cells, paging, tags
// going offline, stop and start.
#include "tests/ui/tagmon_fixture.h"

using namespace tagmon;
using Row = std::vector<std::string>;

namespace {

const Row EMPTY_ROW(GRID_COLUMNS);

const COLORREF OFFLINE_RED = RGB(255, 0, 0);
const COLORREF NORMAL_WHITE = RGB(255, 255, 255);

}  // namespace

TEST_F(TagmonUi, ReportedTagsFillSortedRowsAndPageTwelveAtATime) {
    auto reader = openReader(1);
    ASSERT_NO_FATAL_FAILURE(startAndLogIn(*reader, testAddress(UI_BLOCK, 1)));

    // Thirteen rows, sent out of order: one tag id through two stations, a low-battery tag
    // with three extra bytes, an id at 0x80000000 and above (sorts last, reads negative).
    for (std::uint32_t id = 108; id >= 100; --id) sendTag(*reader, 1, id, 0x00, {}, -70);
    for (int report = 0; report < 3; ++report)
        sendTag(*reader, 33, 305419896, 0x61, {0x01, 0x02, 0x0A}, -55);
    sendTag(*reader, 1, 0x80000001u, 0x00, {}, -30);
    sendTag(*reader, 5, 7, 0x00, {}, -40);
    sendTag(*reader, 4, 7, 0x00, {}, -8);

    ASSERT_TRUE(waitForText(TAG_COUNT, "13")) << "tag count " << text(TAG_COUNT);
    EXPECT_EQ(text(OFFLINE_COUNT), "0");
    EXPECT_EQ(row(0), (Row{"1", "5", "7", "正常", "", "251", "1"}));
    EXPECT_EQ(row(1), (Row{"2", "4", "7", "正常", "", "0", "1"}));
    for (int r = 2; r <= 10; ++r)
        EXPECT_EQ(row(r), (Row{std::to_string(r + 1), "1", std::to_string(98 + r), "正常", "",
                               "3981", "1"}));
    EXPECT_EQ(row(11), (Row{"12", "33", "305419896", "欠压", "01 02 0a", "1000", "3"}));

    const Row lastTag{"13", "1", "-2147483647", "正常", "", "100", "1"};
    ASSERT_TRUE(click(NEXT_PAGE));
    EXPECT_EQ(row(0), lastTag);
    for (int r = 1; r < GRID_ROWS; ++r) EXPECT_EQ(row(r), EMPTY_ROW) << "page 2, row " << r;
    ASSERT_TRUE(click(NEXT_PAGE));
    EXPECT_EQ(row(0), lastTag) << "there is no third page";
    ASSERT_TRUE(click(PREVIOUS_PAGE));
    EXPECT_EQ(cell(0, SERIAL), "1");
    EXPECT_EQ(cell(11, SERIAL), "12");
    ASSERT_TRUE(click(PREVIOUS_PAGE));
    EXPECT_EQ(cell(0, SERIAL), "1") << "there is no page before the first";
}

TEST_F(TagmonUi, SilentTagTurnsOfflineRedAndComesBackWhenItReports) {
    auto reader = openReader(2);
    ASSERT_NO_FATAL_FAILURE(startAndLogIn(*reader, testAddress(UI_BLOCK, 2)));
    const std::uint32_t silent = 501, steady = 502;
    sendTag(*reader, 3, silent, 0x00, {}, -30);

    // About eleven ticks after its last report the silent tag counts as offline; the steady
    // one keeps reporting meanwhile.
    DWORD lastReport = 0;
    bool offline = ui::waitUntil(
        [&] {
            if (GetTickCount() - lastReport >= 1000) {
                sendTag(*reader, 3, steady, 0x00, {}, -30);
                lastReport = GetTickCount();
            }
            return text(OFFLINE_COUNT) == "1";
        },
        11000 + 3 * TICK_WAIT_MS);
    ASSERT_TRUE(offline) << "offline count " << text(OFFLINE_COUNT);
    EXPECT_EQ(text(TAG_COUNT), "2");
    EXPECT_EQ(row(0), (Row{"1", "3", "501", "正常", "", "", "0"}));
    EXPECT_EQ(cell(1, DISTANCE), "100");
    EXPECT_GE(std::atoi(cell(1, ACTIVE).c_str()), 5) << "the steady tag counts its reports";

    ui::focus(main_);  // on top, so the screen shows its cells
    for (int c = 0; c < GRID_COLUMNS; ++c) {
        EXPECT_EQ(ui::screenColour(control(ROW_IDS[0][c]), 2, 2), OFFLINE_RED) << "column " << c;
        EXPECT_EQ(ui::screenColour(control(ROW_IDS[1][c]), 2, 2), NORMAL_WHITE) << "column " << c;
    }

    sendTag(*reader, 3, silent, 0x00, {}, -55);
    ASSERT_TRUE(waitForText(OFFLINE_COUNT, "0"));
    EXPECT_EQ(row(0), (Row{"1", "3", "501", "正常", "", "1000", "1"}));
    EXPECT_TRUE(ui::waitUntil(
        [&] { return ui::screenColour(control(ROW_IDS[0][SERIAL]), 2, 2) == NORMAL_WHITE; }));
}

TEST_F(TagmonUi, StopKeepsTheRowsAndEveryStartLogsInAgain) {
    auto reader = openReader(3);
    ASSERT_NO_FATAL_FAILURE(startAndLogIn(*reader, testAddress(UI_BLOCK, 3)));
    sendTag(*reader, 2, 42, 0x00, {}, -30);
    ASSERT_TRUE(waitForText(TAG_COUNT, "1"));

    ASSERT_TRUE(click(START_BUTTON));
    EXPECT_EQ(text(START_BUTTON), "开始");
    EXPECT_TRUE(ui::isEnabled(control(IP_ADDRESS)));
    EXPECT_FALSE(ui::isEnabled(control(ALERT_BUTTON)));
    EXPECT_FALSE(ui::isEnabled(control(SEND_BUTTON)));
    EXPECT_EQ(text(CONNECTION_TEXT), NOT_CONNECTED) << "the status must not go on claiming a link";
    EXPECT_EQ(row(0), (Row{"1", "2", "42", "正常", "", "100", "1"})) << "the last picture stays";
    reader->drain(200);  // whatever was on its way before the stop
    EXPECT_TRUE(reader->receive(QUIET_MS).empty()) << "a stopped monitor sends nothing";

    // The second start comes right after a stop: each start must end with a receiver on the
    // new socket, or the login reply is never read.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        if (start == 2) {
            ASSERT_TRUE(click(START_BUTTON));
            reader->drain(200);
        }
        ASSERT_TRUE(click(START_BUTTON));
        EXPECT_EQ(text(TAG_COUNT), "0");
        EXPECT_EQ(text(OFFLINE_COUNT), "0");
        EXPECT_EQ(text(CONNECTION_TEXT), NOT_CONNECTED);
        EXPECT_EQ(row(0), EMPTY_ROW) << "every start empties the grid";
        ASSERT_FALSE(awaitFrame(*reader, LoginRequest, 2 * TICK_WAIT_MS).empty());
        reader->sendFrame(LoginReply, {0x00, 0x00});
        ASSERT_TRUE(waitForText(CONNECTION_TEXT, CONNECTED));
        sendTag(*reader, 6, 43 + start, 0x00, {}, -30);
        ASSERT_TRUE(waitForText(TAG_COUNT, "1"));
        EXPECT_EQ(cell(0, TAG_ID), std::to_string(43 + start));
    }
}
