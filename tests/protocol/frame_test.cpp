/*
 * Checks Frame::check on received datagrams: the verdict it returns and the trace text it writes,
 * captured by traceCapture. Well-formed frames come from makeFrame, and single bytes are then
 * spoilt in copies of them. A bad magic, length or checksum leaves exactly one text, while a short
 * datagram or an accepted frame leaves none. Unlike ReaderCodec::validate, it turns away the
 * ten-byte frame with an empty payload, so eleven bytes is the smallest it accepts.
 */
#include "protocol/frame.h"

#include <gtest/gtest.h>

#include "tests/support/fake_reader.h"
#include "tests/support/trace_capture.h"

TEST(Frame, WorkedExamplesOfReceivedFramesCheckOut) {
    // Header layout: magic at 0..3, flags at 4, type at 5, checksum at 6..7 high byte first,
    // payload length at 8..9, then the payload. Here the two zero payload bytes give a length of
    // 2.
    const Bytes loginReply{'Q', 'K', 'R', 'F', 0x00, 0x02, 0xE4, 0xA1, 0x00, 0x02, 0x00, 0x00};
    const Bytes tagReport{'Q',  'K',  'R',  'F',  0x00, 0x03, 0xC9, 0xB5, 0x00,
                          0x08, 0x05, 0x00, 0x00, 0x30, 0x39, 0x21, 0xAB, 0xC4};
    EXPECT_EQ(makeFrame(LoginReply, {0x00, 0x00}), loginReply);
    ReaderCodec::Received frame =
        Frame::check(tagReport.data(), static_cast<int>(tagReport.size()));
    ASSERT_EQ(frame.result, ReaderCodec::ACCEPTED);
    EXPECT_EQ(frame.type, TagReport);
    EXPECT_EQ(frame.payloadLength, 8);
    // The payload pointer lands inside the datagram itself at offset 10, not in a copy.
    EXPECT_EQ(frame.payload, tagReport.data() + 10);
}

// Each datagram, the check's verdict and the one trace text it leaves (or none).
TEST(Frame, ReceiveChecksInOrderWithTheirTraceTexts) {
    Bytes valid11 = makeFrame(12, {0x42});
    Bytes badMagic = valid11;
    badMagic[2] = 'X';
    Bytes badMagicAndLength = badMagic;
    // The length is wrong too, yet BAD_MAGIC is reported, because the magic is checked first.
    badMagicAndLength[9] = 7;
    Bytes lengthPlusOne = valid11;
    lengthPlusOne[9] = 2;
    Bytes lengthMinusOne = valid11;
    lengthMinusOne[9] = 0;
    Bytes swapped = valid11;
    std::swap(swapped[6], swapped[7]);
    Bytes oddFlags = makeFrame(LoginReply, {0, 0}, 0xFF);
    Bytes trailing = makeFrame(TagReport, tagReportPayload(1, 2, 0, {}, -40));
    trailing.push_back(0);

    struct Case {
        const char* name;
        Bytes datagram;
        int size;
        ReaderCodec::CheckResult result;
        const char* traceText;  // nullptr: no text
    } cases[] = {
        {"receive error", {}, -1, ReaderCodec::TOO_SHORT, nullptr},
        {"empty payload", makeFrame(Heartbeat, {}), 10, ReaderCodec::TOO_SHORT, nullptr},
        {"eleven bytes", valid11, 11, ReaderCodec::ACCEPTED, nullptr},
        {"any flags", oddFlags, 12, ReaderCodec::ACCEPTED, nullptr},
        {"magic", badMagic, 11, ReaderCodec::BAD_MAGIC, "\r\nmsg head error"},
        {"magic before length", badMagicAndLength, 11, ReaderCodec::BAD_MAGIC,
         "\r\nmsg head error"},
        {"length + 1", lengthPlusOne, 11, ReaderCodec::BAD_LENGTH, "\r\nlen wrong"},
        {"length - 1", lengthMinusOne, 11, ReaderCodec::BAD_LENGTH, "\r\nlen wrong"},
        {"trailing byte", trailing, static_cast<int>(trailing.size()), ReaderCodec::BAD_LENGTH,
         "\r\nlen wrong"},
        {"checksum swapped", swapped, 11, ReaderCodec::BAD_CHECKSUM, "\r\ncrc error"},
    };
    // Cleared before each case so the captured texts hold only this check's output. The exact
    // vector comparison also proves that no second text is written.
    for (const Case& c : cases) {
        traceCapture::clear();
        ReaderCodec::Received frame = Frame::check(c.datagram.data(), c.size);
        EXPECT_EQ(frame.result, c.result) << c.name;
        std::vector<std::string> texts = traceCapture::texts();
        if (c.traceText) {
            EXPECT_EQ(texts, std::vector<std::string>{c.traceText}) << c.name;
        } else {
            EXPECT_TRUE(texts.empty()) << c.name;
        }
    }
}
