// tagmon through stop/start cycles while a flood of reports arrives, as an operator with a
// busy reader would drive it: every start logs in again, the window keeps answering, and
// closing it at the end ends the program with exit code 0 (the fixture checks that). The test
// command runs a short form; TAGMON_UI_CYCLES sets the number of cycles for a longer run.
#include <cstdlib>
#include <string>

#include "tests/support/report_flood.h"
#include "tests/ui/tagmon_fixture.h"

namespace {

using namespace tagmon;

int cycles() {
    const char* text = std::getenv("TAGMON_UI_CYCLES");
    int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : 10;
}

// A window that takes longer than this to take a message counts as hung.
constexpr UINT ANSWER_MS = 2000;

bool answers(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, ANSWER_MS, &result) != 0;
}

}  // namespace

TEST_F(TagmonUi, StopStartCyclesUnderAFloodKeepTheWindowAnswering) {
    std::string address = testAddress(UI_BLOCK, 4);
    auto reader = openReader(4);
    ASSERT_NO_FATAL_FAILURE(startAndLogIn(*reader, address));
    // A few thousand reports a second: more than the receive path takes under Wine.
    ReportFlood flood(net::parseAddress(address.c_str()), 4);
    flood.aimAt(reader->monitor().port);
    for (int cycle = 0, total = cycles(); cycle < total; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_TRUE(ui::waitUntil([&] { return text(TAG_COUNT) != "0"; }, TICK_WAIT_MS))
            << "the flood does not reach the table";
        ASSERT_TRUE(answers(main_));
        ASSERT_TRUE(click(START_BUTTON));  // stop
        ASSERT_TRUE(answers(main_));
        ASSERT_TRUE(click(START_BUTTON));  // start
        ASSERT_FALSE(awaitFrame(*reader, LoginRequest, 2 * TICK_WAIT_MS).empty());
        flood.aimAt(reader->monitor().port);
        reader->sendFrame(LoginReply, {0x00, 0x00});
        ASSERT_TRUE(waitForText(CONNECTION_TEXT, CONNECTED));
    }
    ASSERT_TRUE(answers(main_));
}
