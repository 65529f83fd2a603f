/*
 * Tests the tag alert and SMS request frames the connection sends, comparing them with frames
 * assembled field by field from the layout. The fixture's local time source is replaced with a
 * fixed clock, so the time fields in an SMS frame are known in advance. Each test logs in first,
 * except one showing that without a login neither request reaches the reader.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock.h"
#include "tests/protocol/connection_fixture.h"

namespace {

// Mutable on purpose: the SMS test rewrites the year before each send, and fixedClock returns
// whatever value it holds at that moment.
os::LocalTime fixedTime{2026, 12, 12, 17, 5, 9};
os::LocalTime fixedClock() {
    return fixedTime;
}

// Payload: station, tag id high byte first, the byte 0x01, and the action, sent with the command
// flags.
Bytes alertFrame(std::uint8_t station, std::uint32_t id, std::uint8_t action) {
    return makeFrame(TagAlertRequest,
                     {station, std::uint8_t(id >> 24), std::uint8_t(id >> 16),
                      std::uint8_t(id >> 8), std::uint8_t(id), 0x01, action},
                     FLAGS_COMMAND);
}

}  // namespace

class TagRequestsTest : public ConnectionFixture {
  protected:
    // The fixed clock is installed only after the fixture's own setup, and replaced with nullptr
    // before the fixture's teardown.
    void SetUp() override {
        ConnectionFixture::SetUp();
        os::setLocalTimeSource(fixedClock);
    }
    void TearDown() override {
        os::setLocalTimeSource(nullptr);
        ConnectionFixture::TearDown();
    }
};

TEST_F(TagRequestsTest, AlertOnAndOffFrames) {
    openTo(20);
    logIn();
    traceCapture::clear();
    // 305419896 is 0x12345678, hence the bytes 12 34 56 78 after the station.
    connection.sendTagAlert(33, 305419896u, ALERT_ON);
    // 300 is 0x12C, so only 0x2C travels; ALERT_OFF travels as the action byte 0xFF.
    connection.sendTagAlert(300, 0xFFFFFFFEu, ALERT_OFF);  // station: low byte only
    std::vector<Bytes> sent = reader->drain(100);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], alertFrame(0x21, 305419896u, 0x01));
    // The payload starts at offset 10, right after the header.
    EXPECT_EQ(Bytes(sent[0].begin() + 10, sent[0].end()),
              (Bytes{0x21, 0x12, 0x34, 0x56, 0x78, 0x01, 0x01}));
    EXPECT_EQ(sent[1], alertFrame(300 & 0xFF, 0xFFFFFFFEu, 0xFF));
    // Header byte 4 holds the flags; FLAGS_COMMAND sets it to 2.
    EXPECT_EQ(sent[1][4], 2);  // command flags
    // The trace prints the id as signed, so 0xFFFFFFFE appears as -2.
    EXPECT_EQ(traceCapture::texts(), (std::vector<std::string>{"\r\nlable Ser Req  305419896:",
                                                               "\r\nlable Ser Req  -2:"}));
}

TEST_F(TagRequestsTest, NothingIsSentWhileNotLoggedIn) {
    openTo(21);
    // The login request goes unanswered, so the connection stays logged out.
    ASSERT_EQ(tickAndCollect().size(), 1u);  // the login request, unanswered
    connection.sendTagAlert(1, 2, ALERT_ON);
#ifndef TAGMON_LITE
    connection.sendSms(1, 2, 3, "hello");
#endif
    EXPECT_TRUE(reader->drain(150).empty());
}

#ifndef TAGMON_LITE

namespace {

// The expected 134-byte frame, built field by field from the layout.
Bytes smsFrame(std::uint8_t station, std::uint32_t id, std::uint16_t number, std::uint8_t year,
               const Bytes& text) {
    // Station, id and message number (both high byte first), the year byte, five time fields from
    // the fixed clock, and the text length; 124 payload bytes plus the 10-byte header make 134.
    Bytes payload{station,
                  std::uint8_t(id >> 24),
                  std::uint8_t(id >> 16),
                  std::uint8_t(id >> 8),
                  std::uint8_t(id),
                  std::uint8_t(number >> 8),
                  std::uint8_t(number),
                  year,
                  12,
                  12,
                  17,
                  5,
                  9,
                  static_cast<std::uint8_t>(text.size())};
    payload.resize(124, 0);
    // The text begins at payload offset 14, which is frame offset 24, and is zero-padded to the
    // end.
    std::copy(text.begin(), text.end(), payload.begin() + 14);
    return makeFrame(SmsRequest, payload, FLAGS_COMMAND);
}

// Cycling letters make any shift or wrong cut show in the comparison.
Bytes ascii(int length) {
    Bytes text(static_cast<size_t>(length));
    for (int k = 0; k < length; ++k) text[k] = static_cast<std::uint8_t>('a' + k % 26);
    return text;
}

}  // namespace

TEST_F(TagRequestsTest, SmsFrames) {
    openTo(22);
    logIn();
    struct Case {
        const char* name;
        int year;
        std::int32_t station;
        std::uint32_t id;
        std::int32_t number;
        Bytes text;
        Bytes sentText;
        std::uint8_t yearByte;
    } cases[] = {
        {"empty", 2026, 1, 2, 3, {}, {}, 6},
        {"exactly 110", 2021, 33, 305419896u, 30000, ascii(110), ascii(110), 1},
        {"150 cut to 110", 2019, 0, 7, 65535 + 2, ascii(150), ascii(110), 255},
        {"GBK kept whole", 2026, 5, 9, 1, {0xD6, 0xD0, 0xCE, 0xC4}, {0xD6, 0xD0, 0xCE, 0xC4}, 6},
    };
    for (const Case& c : cases) {
        fixedTime.year = c.year;
        // sendSms reads a zero-terminated text, so a terminator is appended after bytes that
        // themselves hold no zero.
        Bytes zeroTerminated = c.text;
        zeroTerminated.push_back(0);
        connection.sendSms(c.station, c.id, c.number,
                           reinterpret_cast<const char*>(zeroTerminated.data()));
        std::vector<Bytes> sent = reader->drain(100);
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].size(), 134u) << c.name;
        EXPECT_EQ(sent[0], smsFrame(static_cast<std::uint8_t>(c.station), c.id,
                                    static_cast<std::uint16_t>(c.number), c.yearByte, c.sentText))
            << c.name;
    }
    // Each case sent exactly one frame; nothing else follows.
    EXPECT_EQ(reader->drain(60).size(), 0u);
    // Message number 30000 travels as 75 30.
    fixedTime.year = 2026;
    connection.sendSms(1, 1, 30000, "x");
    Bytes sent = reader->receive();
    // 30000 is 0x7530, at frame offsets 15 and 16, high byte first.
    EXPECT_EQ(sent[15], 0x75);
    EXPECT_EQ(sent[16], 0x30);
    // A null text sends nothing.
    connection.sendSms(1, 1, 1, nullptr);
    EXPECT_TRUE(reader->drain(100).empty());
}

// A cut at 110 bytes that would separate a double-byte character's lead from its trail
// byte leaves the whole character out instead.
TEST_F(TagRequestsTest, TextIsNeverCutInsideADoubleByteCharacter) {
    openTo(23);
    logIn();
    // Cutting at 110 would keep only the lead byte 0xD6 after the 109 letters, so the whole
    // character is dropped and the length is 109.
    Bytes text = ascii(109);
    text.insert(text.end(), {0xD6, 0xD0, 0xCE, 0xC4, 0});  // "中文" straddles the limit
    connection.sendSms(1, 1, 1, reinterpret_cast<const char*>(text.data()));
    Bytes sent = reader->receive();
    ASSERT_EQ(sent.size(), 134u);
    EXPECT_EQ(sent[23], 109);  // L
    EXPECT_EQ(Bytes(sent.begin() + 24, sent.begin() + 133), ascii(109));
    EXPECT_EQ(sent[133], 0);  // no lone lead byte

    // With 108 letters, the first double-byte character ends exactly at 110 and is kept whole.
    Bytes even = ascii(108);
    even.insert(even.end(), {0xD6, 0xD0, 0xCE, 0xC4, 0});  // the cut falls between characters
    connection.sendSms(1, 1, 1, reinterpret_cast<const char*>(even.data()));
    sent = reader->receive();
    EXPECT_EQ(sent[23], 110);
    EXPECT_EQ(sent[132], 0xD6);
    EXPECT_EQ(sent[133], 0xD0);
}

#endif
