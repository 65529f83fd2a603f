// The text message to a tag (tagmon only: tagmon-lite has no message box).
#include <cmath>

#include "tests/ui/tagmon_fixture.h"

using namespace tagmon;

namespace {

// Seconds between the time stamp of a text message and the local clock now.
double secondsFromNow(const std::uint8_t* stamp) {
    SYSTEMTIME sent{};
    sent.wYear = static_cast<WORD>(SMS_YEAR_BASE + stamp[0]);
    sent.wMonth = stamp[1];
    sent.wDay = stamp[2];
    sent.wHour = stamp[3];
    sent.wMinute = stamp[4];
    sent.wSecond = stamp[5];
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME a, b;
    if (!SystemTimeToFileTime(&sent, &a) || !SystemTimeToFileTime(&now, &b)) return 1e9;
    auto ticks = [](FILETIME t) {
        return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime);
    };
    return (ticks(b) - ticks(a)) / 1e7;
}

}  // namespace

TEST_F(TagmonUi, SmsGoesOutOnceAsOneFullFrame) {
    auto reader = openReader(6);
    ASSERT_NO_FATAL_FAILURE(startAndLogIn(*reader, testAddress(UI_BLOCK, 6)));
    ASSERT_TRUE(ui::setText(control(SMS_STATION), "33"));
    ASSERT_TRUE(ui::setText(control(SMS_TAG_ID), "305419896"));
    ASSERT_TRUE(ui::setText(control(SMS_NUMBER), "30000"));

    struct Message {
        std::string typed;
        std::string sent;  // the panel passes at most 109 bytes
    };
    const std::string longText(150, 'x');
    for (const Message& message :
         {Message{"请到3号门 ok", "请到3号门 ok"}, Message{longText, longText.substr(0, 109)}}) {
        SCOPED_TRACE("text of " + std::to_string(message.typed.size()) + " bytes");
        ASSERT_TRUE(ui::setText(control(SMS_TEXT), message.typed));
        ASSERT_TRUE(click(SEND_BUTTON));
        Bytes frame = awaitFrame(*reader, SmsRequest, TICK_WAIT_MS);
        ASSERT_EQ(frame.size(), 134u);
        EXPECT_EQ(Frame::check(frame.data(), static_cast<int>(frame.size())).result,
                  ReaderCodec::ACCEPTED);
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), (Bytes{'Q', 'K', 'R', 'F', 0x02, 0x09}));
        const std::uint8_t* payload = frame.data() + FRAME_HEADER_SIZE;
        EXPECT_EQ(Bytes(frame.begin() + 8, frame.begin() + 17),
                  (Bytes{0x00, 124, 0x21, 0x12, 0x34, 0x56, 0x78, 0x75, 0x30}));
        EXPECT_LT(std::abs(secondsFromNow(payload + 7)), 5.0) << "time stamp from the clock";
        ASSERT_EQ(payload[13], message.sent.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload + 14), message.sent.size()),
                  message.sent);
        EXPECT_EQ(Bytes(payload + 14 + message.sent.size(), payload + 124),
                  Bytes(110 - message.sent.size(), 0));
        EXPECT_TRUE(awaitFrame(*reader, SmsRequest, QUIET_MS).empty()) << "sent only once";
    }
}
