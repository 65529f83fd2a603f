// tagwatch alert and sms in-process against a scripted reader: the exit code for each answer the
// reader can give, and the text cut before it goes on the wire.
#include "tools/tagwatch/request.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/gbk.h"
#include "tests/support/fake_reader.h"

namespace {

enum class Answer { ACK, REJECT, NONE };

class TagwatchRequest : public ::testing::Test {
  protected:
    // Runs the request towards a fake reader at `host`, logs it in, answers the request as told
    // and returns the exit code; `request` is the request as it came.
    int run(int host, WatchOptions options, const std::string& gbkText, Answer answer,
            Bytes* request) {
        FakeReader reader(testAddress(TAGWATCH_BLOCK, host));
        EXPECT_TRUE(reader.bound());
        options.reader = testAddress(TAGWATCH_BLOCK, host);
        options.loginSeconds = 10;
        std::atomic<bool> stop{false};
        int exitCode = -1;
        std::thread requester([&] { exitCode = runRequest(options, gbkText, stop); });

        std::uint8_t requestType = options.command == Command::ALERT ? TagAlertRequest : SmsRequest;
        for (Bytes frame = reader.receive(5000); !frame.empty(); frame = reader.receive(5000)) {
            if (frame[5] == LoginRequest) reader.sendFrame(LoginReply, {0x00, 0x00});
            if (frame[5] != requestType) continue;
            *request = frame;
            if (answer == Answer::ACK) reader.sendFrame(requestType + 1, {0x00, 0x00});
            if (answer == Answer::REJECT) reader.sendFrame(requestType + 2, {0x00, 0x01});
            break;
        }
        requester.join();
        return exitCode;
    }
};

WatchOptions alert(bool on) {
    WatchOptions options;
    options.command = Command::ALERT;
    options.station = 3;
    options.tagId = 10001;
    options.alertOn = on;
    options.answerSeconds = 1;
    return options;
}

WatchOptions sms() {
    WatchOptions options;
    options.command = Command::SMS;
    options.station = 33;
    options.tagId = 0xFFFFFFFF;
    options.messageNumber = 30000;
    options.answerSeconds = 1;
    return options;
}

TEST_F(TagwatchRequest, EachAnswerHasItsExitCode) {
    struct Case {
        const char* name;
        WatchOptions options;
        Answer answer;
        int exitCode;
    };
    const Case cases[] = {
        {"alert on acknowledged", alert(true), Answer::ACK, EXIT_OK},
        {"alert off rejected", alert(false), Answer::REJECT, EXIT_REJECTED},
        {"alert on unanswered", alert(true), Answer::NONE, EXIT_NO_ANSWER},
        {"sms acknowledged", sms(), Answer::ACK, EXIT_OK},
        {"sms rejected", sms(), Answer::REJECT, EXIT_REJECTED},
        {"sms unanswered", sms(), Answer::NONE, EXIT_NO_ANSWER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes request;
        EXPECT_EQ(run(3, c.options, "ok", c.answer, &request), c.exitCode);
        ASSERT_FALSE(request.empty()) << "no request reached the reader";
        if (c.options.command == Command::ALERT) {
            EXPECT_EQ(Bytes(request.begin() + FRAME_HEADER_SIZE, request.end()),
                      (Bytes{3, 0x00, 0x00, 0x27, 0x11, 0x01,
                             std::uint8_t(c.options.alertOn ? ALERT_ON : ALERT_OFF)}));
        } else {
            EXPECT_EQ(Bytes(request.begin() + 10, request.begin() + 17),
                      (Bytes{33, 0xFF, 0xFF, 0xFF, 0xFF, 0x75, 0x30}));
            EXPECT_EQ(request[10 + 13], 2) << "text length";
        }
    }
}

// The command line hands tagwatch its text in the system's own encoding; 60 two-byte characters
// are 120 bytes in GBK, of which 54 characters (108 bytes) fit in the 109 the monitor sends.
TEST_F(TagwatchRequest, ALongTextIsCutBetweenCharactersBeforeItGoes) {
    std::string han60;
    for (int k = 0; k < 60; ++k) han60 += "\xBA\xBA";
    std::string given;
    ASSERT_TRUE(gbk::toSystemText(han60, &given));
    std::string gbk;
    int gbkBytes = 0;
    ASSERT_TRUE(smsTextToSend(given, &gbk, &gbkBytes));
    EXPECT_EQ(gbkBytes, 120);
    EXPECT_EQ(gbk, han60.substr(0, 108));

    std::string fits = std::string(107, 'a') + "\xBA\xBA";  // 109 bytes: all of it goes
    ASSERT_TRUE(gbk::toSystemText(fits, &given));
    ASSERT_TRUE(smsTextToSend(given, &gbk, &gbkBytes));
    EXPECT_EQ(gbk, fits);
    EXPECT_EQ(gbkBytes, 109);

    Bytes request;
    ASSERT_EQ(run(4, sms(), han60.substr(0, 108), Answer::ACK, &request), EXIT_OK);
    ASSERT_EQ(request.size(), static_cast<std::size_t>(SMS_FRAME_SIZE));
    const std::uint8_t* payload = request.data() + FRAME_HEADER_SIZE;
    EXPECT_EQ(payload[13], 108) << "text length";
    EXPECT_EQ(std::string(payload + SMS_TEXT_OFFSET, payload + SMS_TEXT_OFFSET + 110),
              han60.substr(0, 108) + std::string(2, '\0'));
}

TEST_F(TagwatchRequest, ATextGbkCannotCarryIsRefused) {
    std::string gbk = "untouched";
    int gbkBytes = -1;
    EXPECT_FALSE(smsTextToSend("\xC3", &gbk, &gbkBytes)) << "half a character";
    EXPECT_EQ(gbk, "untouched");
}

}  // namespace
