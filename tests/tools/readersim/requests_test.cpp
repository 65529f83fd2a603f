// What the simulated reader answers, read back with the monitor's own frame validation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/frame.h"
#include "tests/support/fake_reader.h"
#include "tools/readersim/reader_requests.h"

namespace {

// Lays out a 32-byte login payload over zeros, with the user from byte 0 and the password from
// byte 16. A user shorter than 16 bytes therefore ends in a NUL, and one of exactly 16 bytes fills
// its field with none.
Bytes loginPayload(const std::string& user, const std::string& password) {
    Bytes payload(32, 0);
    std::copy(user.begin(), user.end(), payload.begin());
    std::copy(password.begin(), password.end(), payload.begin() + 16);
    return payload;
}

// Builds a 124-byte text-message payload: a 14-byte head, then a text field of 124 - 14 = 110
// bytes. In the descriptions below, the bytes 0x12 0x34 0x56 0x78 come back as tag 305419896 and
// 0x75 0x30 as number 30000. The last head byte is the declared text length, passed on its own so
// a case can claim more text than it holds.
Bytes smsPayload(const std::string& text, std::uint8_t declaredLength) {
    const std::uint8_t head[] = {5, 0x12, 0x34, 0x56, 0x78, 0x75, 0x30,
                                 6, 3,    4,    5,    6,    7,    declaredLength};
    Bytes payload(124, 0);
    std::copy(head, head + sizeof head, payload.begin());
    std::copy(text.begin(), text.end(), payload.begin() + sizeof head);
    return payload;
}

// The description escapes each backslash as the four characters \x5C, so 110 backslashes expect
// 440 characters of text.
std::string escapedBackslashes(int count) {
    std::string text;
    for (int k = 0; k < count; ++k) text += "\\x5C";
    return text;
}

// Frames the payload and runs it through the monitor's validation first, so a case whose frame the
// monitor would reject fails here instead of reaching answerRequest.
RequestAnswer answer(std::uint8_t type, const Bytes& payload, const ReplyPolicy& policy) {
    Bytes frame = makeFrame(type, payload);
    ReaderCodec::Received received =
        ReaderCodec::validate(frame.data(), static_cast<int>(frame.size()));
    EXPECT_EQ(received.result, ReaderCodec::ACCEPTED);
    return answerRequest(received, policy);
}

}  // namespace

TEST(RequestsTest, AnswersFollowThePolicy) {
    ReplyPolicy open;
    ReplyPolicy refusing;
    // Refuses with code 9 without looking at the credentials: the "refused login" case sends the
    // same pair that the open policy accepts.
    refusing.refuseLoginCode = 9;
    ReplyPolicy checking;
    checking.checkLogin = true;
    ReplyPolicy rejecting;
    rejecting.rejectAlerts = rejecting.rejectSms = true;
    // The two alerts differ only in their last byte: 1 is logged as on, 255 as off.
    const Bytes alertOn{33, 0x12, 0x34, 0x56, 0x78, 1, 1};
    const Bytes alertOff{33, 0x12, 0x34, 0x56, 0x78, 1, 255};

    struct Case {
        const char* name;
        std::uint8_t type;
        Bytes payload;
        // A reference to one of the four policies above, which outlive the array.
        const ReplyPolicy& policy;
        bool reply;
        std::uint8_t replyType;
        std::uint16_t code;
        std::string description;
    } cases[] = {
        {"login", LoginRequest, loginPayload("admin", "472916"), open, true, LoginReply, 0,
         "login user \"admin\" password \"472916\": accepted (0)"},
        {"login, any user", LoginRequest, loginPayload("guest", "x"), open, true, LoginReply, 0,
         "accepted"},
        {"refused login", LoginRequest, loginPayload("admin", "472916"), refusing, true, LoginReply,
         9, "refused (9)"},
        {"checked login", LoginRequest, loginPayload("admin", "472916"), checking, true, LoginReply,
         0, "accepted"},
        {"checked login, bad password", LoginRequest, loginPayload("admin", "472917"), checking,
         true, LoginReply, LOGIN_BAD_CREDENTIALS, "refused (2)"},
        // Sixteen bytes fill the field with no terminator; the next field must not leak in.
        {"checked login, long user", LoginRequest, loginPayload("adminadminadmin!", "472916"),
         checking, true, LoginReply, LOGIN_BAD_CREDENTIALS, "user \"adminadminadmin!\" password"},
        {"login cut short", LoginRequest, Bytes{'a', 'd'}, checking, true, LoginReply,
         LOGIN_BAD_CREDENTIALS, "user \"ad\" password \"\""},
        {"heartbeat", Heartbeat, Bytes{}, open, true, HeartbeatAck, 0, "heartbeat"},
        {"alert on", TagAlertRequest, alertOn, open, true, TagAlertAck, 0,
         "alert station 33 tag 305419896 on: acknowledged"},
        {"alert off", TagAlertRequest, alertOff, open, true, TagAlertAck, 0,
         "alert station 33 tag 305419896 off"},
        {"alert rejected", TagAlertRequest, alertOn, rejecting, true, TagAlertReject, 1,
         "rejected"},
        {"alert cut short", TagAlertRequest, Bytes{33, 0x12}, open, false, 0, 0, "ignored"},
        {"sms", SmsRequest, smsPayload("hello", 5), open, true, SmsAck, 0,
         "sms station 5 tag 305419896 number 30000 time 2026-03-04 05:06:07 text \"hello\": "
         "acknowledged"},
        {"sms rejected", SmsRequest, smsPayload("hi", 2), rejecting, true, SmsReject, 1,
         "rejected"},
        {"sms control bytes", SmsRequest, smsPayload("a\r\nb", 4), open, true, SmsAck, 0,
         "text \"a\\x0D\\x0Ab\""},
        // A length byte above the field is cut to the 110 bytes the field holds.
        {"sms length 200", SmsRequest, smsPayload(std::string(110, 'x'), 200), open, true, SmsAck,
         0, "text \"" + std::string(110, 'x') + "\""},
        // Every byte escaped: the log line still holds the whole text and the answer.
        {"sms of 110 escaped bytes", SmsRequest, smsPayload(std::string(110, '\\'), 110), open,
         true, SmsAck, 0, escapedBackslashes(110) + "\": acknowledged"},
        {"other type", 12, Bytes{1, 2, 3}, open, false, 0, 0, "frame type 12"},
    };
    // Each failure is tagged with the case name. Reply type and code are compared only when a
    // reply is expected, because cases with no reply list 0 for both.
    for (const Case& c : cases) {
        RequestAnswer a = answer(c.type, c.payload, c.policy);
        EXPECT_EQ(a.reply, c.reply) << c.name;
        if (c.reply) {
            EXPECT_EQ(a.replyType, c.replyType) << c.name;
            EXPECT_EQ(a.resultCode, c.code) << c.name;
        }
        // A substring match: each expected description is a fragment of the full text, so a case
        // can check one field without restating the rest.
        EXPECT_NE(a.description.find(c.description), std::string::npos)
            << c.name << ": " << a.description;
    }
}

TEST(RequestsTest, SmsTextIsBoundedByThePayloadReceived) {
    // A length byte that claims more than arrived must not read past the datagram.
    Bytes payload{5, 0, 0, 0, 1, 0, 1, 6, 1, 1, 0, 0, 0, 50, 'o', 'k'};
    // The 16-byte payload holds the 14-byte head plus two text bytes. Despite the length byte of
    // 50, the answer must show exactly "ok".
    RequestAnswer a = answer(SmsRequest, payload, ReplyPolicy{});
    EXPECT_NE(a.description.find("text \"ok\""), std::string::npos) << a.description;
}

TEST(RequestsTest, RepliesPassTheMonitorsChecksAndCarryTheResultCode) {
    for (std::uint8_t type :
         {LoginReply, HeartbeatAck, TagAlertAck, TagAlertReject, SmsAck, SmsReject}) {
        std::uint8_t frame[REPLY_FRAME_SIZE];
        // Every reply type is encoded with code 0x0102 and read back with the monitor's
        // Frame::check, not the simulator's own codec.
        int size = ReaderCodec::encodeReply(type, 0x0102, frame);
        // More than ten bytes: the monitor drops anything shorter as no frame at all.
        ASSERT_GT(size, FRAME_HEADER_SIZE);
        ReaderCodec::Received received = Frame::check(frame, size);
        ASSERT_EQ(received.result, ReaderCodec::ACCEPTED) << int(type);
        EXPECT_EQ(received.type, type);
        // The result code leads the payload high byte first, so 0x0102 arrives as 0x01, 0x02.
        EXPECT_EQ(Bytes(received.payload, received.payload + 2), (Bytes{0x01, 0x02}));
    }
}
