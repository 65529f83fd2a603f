// What tagmon-lite does differently on screen: no text message at all, a table of 3000 tags
// filled by a real readersim, and the near-range step of the distance estimate.
#include "tests/ui/tagmon_fixture.h"

#ifndef READERSIM_EXE
#error "READERSIM_EXE names the readersim.exe that plays the reader"
#endif

using namespace tagmon;

// The click is sent straight to the start button's parent as a WM_COMMAND. No SMS frame may then
// reach the reader within QUIET_MS, and the session must stay as it was: still started, alert
// usable, connected.
TEST_F(TagmonUi, StraySmsCommandDoesNothing) {
    auto reader = openReader(7);
    ASSERT_NO_FATAL_FAILURE(startAndLogIn(*reader, testAddress(UI_BLOCK, 7)));
    HWND panel = GetParent(control(START_BUTTON));
    SendMessageA(panel, WM_COMMAND, MAKEWPARAM(SEND_BUTTON, BN_CLICKED), 0);
    EXPECT_TRUE(awaitFrame(*reader, SmsRequest, QUIET_MS).empty());
    EXPECT_EQ(text(START_BUTTON), "停止");
    EXPECT_TRUE(ui::isEnabled(control(ALERT_BUTTON)));
    EXPECT_EQ(text(CONNECTION_TEXT), CONNECTED);
}

// Each sample goes to its own tag, ids 1 to 5 on station 1, and the rows are read back in the
// order sent. The expected readings are -8 → 0, -9 → 3, -14 → 20, -20 → 40 and -21 → 43.
TEST_F(TagmonUi, NearRangeSamplesStepLinearlyUpToMinusTwenty) {
    auto reader = openReader(8);
    ASSERT_NO_FATAL_FAILURE(startAndLogIn(*reader, testAddress(UI_BLOCK, 8)));
    struct Case {
        std::int8_t rssi;
        const char* distance;
    };
    const Case cases[] = {{-8, "0"}, {-9, "3"}, {-14, "20"}, {-20, "40"}, {-21, "43"}};
    std::uint32_t id = 1;
    for (const Case& c : cases) sendTag(*reader, 1, id++, 0x00, {}, c.rssi);
    // Waiting until the count shows 5 makes sure all five rows exist before any cell is read.
    ASSERT_TRUE(waitForText(TAG_COUNT, "5")) << "tag count " << text(TAG_COUNT);
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(cell(r, DISTANCE), cases[r].distance) << "sample " << int{cases[r].rssi};
}

// readersim reports 3100 tags, each once a second: the table grows past the full build's 1000,
// stops at 3000, and the tags it holds keep being updated.
TEST_F(TagmonUi, ReadersimFillsTheTableToThreeThousandAndKnownTagsKeepUpdating) {
    const std::string address = testAddress(UI_BLOCK, 9);
    ui::Program readersim;
    ASSERT_TRUE(ui::startProgram(READERSIM_EXE, &readersim,
                                 "--address " + address +
                                     " --tags 3100 --ids 1-3100 --stations 1-1 --rate 3100"
                                     " --silent 0 --seed 3"));
    // Stop's destructor ends readersim on every way out of the test, including a failed ASSERT
    // that returns early.
    struct Stop {
        ui::Program& program;
        ~Stop() { ui::terminate(program); }
    } stop{readersim};
    Sleep(1000);
    // After a second, a negative result from waitForExit with no wait is taken to mean readersim
    // is still running. An early exit most likely means READER_PORT was already taken.
    ASSERT_LT(ui::waitForExit(readersim, 0), 0)
        << "readersim ended at once: port " << READER_PORT << " taken?";

    ASSERT_TRUE(ui::setIpAddress(control(IP_ADDRESS), address));
    ASSERT_TRUE(click(START_BUTTON));
    ASSERT_TRUE(waitForText(CONNECTION_TEXT, CONNECTED, 15000)) << "no login to readersim";

    // The "0" in front lets stoi read an empty count as 0 instead of throwing.
    auto tagCount = [&] { return std::stoi("0" + text(TAG_COUNT)); };
    ASSERT_TRUE(ui::waitUntil([&] { return tagCount() > 1000; }, 20000))
        << "the table stopped at " << tagCount();
    ASSERT_TRUE(waitForText(TAG_COUNT, std::to_string(TAG_CAPACITY), 30000))
        << "tag count " << text(TAG_COUNT);

    // The first row's ACTIVE value must rise within two ticks, which shows that rows already held
    // keep updating once the table is full.
    const int before = std::stoi(cell(0, ACTIVE));
    ASSERT_TRUE(
        ui::waitUntil([&] { return std::stoi("0" + cell(0, ACTIVE)) > before; }, 2 * TICK_WAIT_MS))
        << "a known tag is no longer updated once the table is full";
    // The count must still equal TAG_CAPACITY, so none of the 100 tags beyond it were added.
    EXPECT_EQ(text(TAG_COUNT), std::to_string(TAG_CAPACITY)) << "no tag past the capacity";
    EXPECT_EQ(text(OFFLINE_COUNT), "0");
}
