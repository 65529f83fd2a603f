// The repeated sound-and-light alert, the command both monitors send to a tag.
#include "tests/ui/tagmon_fixture.h"

using namespace tagmon;

namespace {

// Station 5, tag 12345: the requests byte for byte, checksums included.
const Bytes ALERT_ON_FRAME{'Q',  'K',  'R',  'F',  0x02, 0x06, 0x4B, 0x01, 0x00,
                           0x07, 0x05, 0x00, 0x00, 0x30, 0x39, 0x01, 0x01};
const Bytes ALERT_OFF_FRAME{'Q',  'K',  'R',  'F',  0x02, 0x06, 0xCB, 0x80, 0x00,
                            0x07, 0x05, 0x00, 0x00, 0x30, 0x39, 0x01, 0xFF};

}  // namespace

TEST_F(TagmonUi, AlertRepeatsEachTickUntilASingleOffRequest) {
    auto reader = openReader(5);
    ASSERT_NO_FATAL_FAILURE(startAndLogIn(*reader, testAddress(UI_BLOCK, 5)));
    ASSERT_TRUE(ui::setText(control(ALERT_TAG_ID), "12345"));

    ASSERT_TRUE(ui::setText(control(ALERT_STATION), "34"));
    ASSERT_TRUE(click(ALERT_BUTTON));
    EXPECT_EQ(text(ALERT_BUTTON), "启动") << "station 34 is refused";
    EXPECT_TRUE(awaitFrame(*reader, TagAlertRequest, 300).empty());

    ASSERT_TRUE(ui::setText(control(ALERT_STATION), "5"));
    // Beyond 2147483647 an id would name another tag: refused like any other bad input.
    for (const char* beyond : {"2147483648", "99999999999"}) {
        ASSERT_TRUE(ui::setText(control(ALERT_TAG_ID), beyond));
        ASSERT_TRUE(click(ALERT_BUTTON));
        EXPECT_EQ(text(ALERT_BUTTON), "启动") << "id " << beyond << " is refused";
        EXPECT_TRUE(ui::isEnabled(control(ALERT_TAG_ID)));
        EXPECT_TRUE(awaitFrame(*reader, TagAlertRequest, 300).empty()) << "id " << beyond;
    }

    ASSERT_TRUE(ui::setText(control(ALERT_TAG_ID), "12345"));
    ASSERT_TRUE(click(ALERT_BUTTON));
    EXPECT_EQ(text(ALERT_BUTTON), "停止");
    EXPECT_FALSE(ui::isEnabled(control(ALERT_TAG_ID)));
    EXPECT_TRUE(ui::isEnabled(control(ALERT_STATION)));
    EXPECT_EQ(awaitFrame(*reader, TagAlertRequest, 500), ALERT_ON_FRAME) << "sent on the press";

    DWORD previous = 0;
    for (int repeat = 1; repeat <= 3; ++repeat) {
        SCOPED_TRACE("repeat " + std::to_string(repeat));
        ASSERT_EQ(awaitFrame(*reader, TagAlertRequest, TICK_WAIT_MS), ALERT_ON_FRAME);
        DWORD now = GetTickCount();
        if (previous) {
            EXPECT_GE(now - previous, 500u) << "once a tick, not faster";
        }
        previous = now;
    }

    ASSERT_TRUE(click(ALERT_BUTTON));
    EXPECT_EQ(text(ALERT_BUTTON), "启动");
    EXPECT_TRUE(ui::isEnabled(control(ALERT_TAG_ID)));
    // A tick just before the press may still have sent one more "on"; after the single "off"
    // nothing follows.
    std::vector<Bytes> alerts;
    for (Bytes next; !(next = awaitFrame(*reader, TagAlertRequest, QUIET_MS)).empty();)
        alerts.push_back(next);
    ASSERT_FALSE(alerts.empty()) << "no alert-off request";
    EXPECT_EQ(alerts.back(), ALERT_OFF_FRAME);
    EXPECT_LE(alerts.size(), 2u);
    if (alerts.size() == 2) {
        EXPECT_EQ(alerts.front(), ALERT_ON_FRAME);
    }
}
