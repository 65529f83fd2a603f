// The reader protocol's bytes, pinned without a socket. Every expected frame is written out
// byte by byte (checksums included) from the protocol's worked examples and field tables, so
// a fault in the codec that the monitor, readersim and the fakes share cannot hide behind the
// sharing.
#include "protocol/reader_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Concatenates the parts in order, so an expected frame can be written as header, field and
// padding pieces.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes zeros(int count) {
    return Bytes(static_cast<std::size_t>(count), 0);
}

// Lowercase letters cycling a..z, so text of any length stays readable and position 26 starts over
// at 'a'.
Bytes ascii(int length) {
    Bytes text(static_cast<std::size_t>(length));
    for (int k = 0; k < length; ++k) text[k] = static_cast<std::uint8_t>('a' + k % 26);
    return text;
}

// A frame as validate() hands it on: the payload in a buffer of exactly its size, so a
// decoder that reads past it trips AddressSanitizer.
ReaderCodec::Received accepted(std::uint8_t type, const Bytes& payload) {
    return {ReaderCodec::ACCEPTED, type, payload.data(), static_cast<int>(payload.size())};
}

// The stack buffer is exactly the frame-size constant the encoder is meant to fit, and only the
// size it returns is kept. A refusal returning 0 yields an empty vector, which fails the
// comparison.
template <int Capacity, typename Encode>
Bytes encoded(Encode encode) {
    std::uint8_t frame[Capacity];
    int size = encode(frame);
    return Bytes(frame, frame + size);
}

// Fields in year, month, day, hour, minute, second order, as the text-message bytes 06 0C 0C 11 05
// 09 show. The year goes on the wire as 2026 minus 2020.
const os::LocalTime DECEMBER_12_2026{2026, 12, 12, 17, 5, 9};
const Bytes EXTRA_AB{0xAB};

}  // namespace

// Each frame is compared whole, so header, checksum, length and padding are all pinned. The login
// reply and the heartbeat acknowledgement share checksum E4 A1 despite different type bytes, so
// the type byte lies outside the checksum.
TEST(ReaderCodec, EveryEncoderWritesTheFrameByteForByte) {
    struct Case {
        const char* name;
        Bytes frame;
        Bytes expected;
    } cases[] = {
        {"heartbeat",
         encoded<HEARTBEAT_FRAME_SIZE>(ReaderCodec::encodeHeartbeat),
         {'Q', 'K', 'R', 'F', 0x00, 0x04, 0xB0, 0x01, 0x00, 0x00}},
        {"login request", encoded<LOGIN_FRAME_SIZE>([](std::uint8_t* out) {
             // User and password each fill a 16-byte field padded with zeros, giving a 32-byte
             // (0x20) payload.
             return ReaderCodec::encodeLoginRequest(DEFAULT_USER, DEFAULT_PASSWORD, out);
         }),
         join({{'Q', 'K', 'R', 'F', 0x00, 0x01, 0xFC, 0xDC, 0x00, 0x20},
               {'a', 'd', 'm', 'i', 'n'},
               zeros(11),
               {'4', '7', '2', '9', '1', '6'},
               zeros(10)})},
        {"login request, sixteen-byte user cut there",
         encoded<LOGIN_FRAME_SIZE>([](std::uint8_t* out) {
             // A nineteen-character user is cut to its first sixteen bytes with no terminator, and
             // an empty password leaves its field all zeros.
             return ReaderCodec::encodeLoginRequest("0123456789abcdefXYZ", "", out);
         }),
         join({{'Q', 'K', 'R', 'F', 0x00, 0x01, 0x55, 0x3E, 0x00, 0x20},
               {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'},
               zeros(16)})},
        {"alert on, station 33, tag 305419896",
         encoded<ALERT_FRAME_SIZE>([](std::uint8_t* out) {
             // Alert payload: station byte, tag id big-endian (305419896 is 0x12345678), a 0x01
             // byte, then the action byte, seven bytes in all.
             return ReaderCodec::encodeTagAlert(33, 305419896u, ALERT_ON, out);
         }),
         {'Q', 'K', 'R', 'F', 0x02, 0x06, 0x63, 0x99, 0x00, 0x07, 0x21, 0x12, 0x34, 0x56, 0x78,
          0x01, 0x01}},
        {"alert off, station 300 as its low byte, tag 0xFFFFFFFE",
         encoded<ALERT_FRAME_SIZE>([](std::uint8_t* out) {
             // Only the station's low byte is sent, with no refusal: 300 is 0x12C, so 0x2C goes
             // out.
             return ReaderCodec::encodeTagAlert(300, 0xFFFFFFFEu, ALERT_OFF, out);
         }),
         {'Q', 'K', 'R', 'F', 0x02, 0x06, 0xFB, 0xB6, 0x00, 0x07, 0x2C, 0xFF, 0xFF, 0xFF, 0xFE,
          0x01, 0xFF}},
        {"text message", encoded<SMS_FRAME_SIZE>([](std::uint8_t* out) {
             const std::uint8_t text[] = {'h', 'i'};
             // Message number 30000 goes out big-endian as 75 30. The two text bytes are followed
             // by 108 zeros to fill the 110-byte field, making a 124-byte (0x7C) payload.
             return ReaderCodec::encodeSms(33, 305419896u, 30000, DECEMBER_12_2026, text, 2, out);
         }),
         join({{'Q', 'K', 'R', 'F', 0x02, 0x09, 0xA0, 0x58, 0x00, 0x7C},
               {0x21, 0x12, 0x34, 0x56, 0x78, 0x75, 0x30, 0x06, 0x0C, 0x0C, 0x11, 0x05, 0x09, 0x02},
               {'h', 'i'},
               zeros(108)})},
        {"login reply, accepted",
         encoded<REPLY_FRAME_SIZE>(
             [](std::uint8_t* out) { return ReaderCodec::encodeReply(LoginReply, 0, out); }),
         {'Q', 'K', 'R', 'F', 0x00, 0x02, 0xE4, 0xA1, 0x00, 0x02, 0x00, 0x00}},
        {"heartbeat acknowledgement",
         encoded<REPLY_FRAME_SIZE>(
             [](std::uint8_t* out) { return ReaderCodec::encodeReply(HeartbeatAck, 0, out); }),
         {'Q', 'K', 'R', 'F', 0x00, 0x05, 0xE4, 0xA1, 0x00, 0x02, 0x00, 0x00}},
        {"text message rejection, code 1",
         encoded<REPLY_FRAME_SIZE>(
             [](std::uint8_t* out) { return ReaderCodec::encodeReply(SmsReject, 1, out); }),
         {'Q', 'K', 'R', 'F', 0x02, 0x0B, 0x24, 0x60, 0x00, 0x02, 0x00, 0x01}},
        {"tag report: station 5, tag 12345, state 0x21, extra 0xAB, RSSI -60",
         encoded<REPORT_FRAME_MAX>([](std::uint8_t* out) {
             // Arguments are tag id, station, state, RSSI, extra bytes, extra count. Payload:
             // station, tag 12345 as 00 00 30 39, state, the extra byte, then RSSI -60 as its
             // two's-complement byte C4.
             return ReaderCodec::encodeTagReport({12345, 5, 0x21, -60, EXTRA_AB.data(), 1}, out);
         }),
         {'Q', 'K', 'R', 'F', 0x00, 0x03, 0xC9, 0xB5, 0x00, 0x08, 0x05, 0x00, 0x00, 0x30, 0x39,
          0x21, 0xAB, 0xC4}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.frame, c.expected) << c.name;
}

// The text message's payload (offset 10 on) for the cases its layout names: year byte, the
// text field and its length, message and station numbers cut to their low bytes.
TEST(ReaderCodec, SmsPayloads) {
    // With 109 letters, the first byte of a two-byte character lands at field offset 109, the last
    // place in the 110-byte field, so its second byte would fall outside.
    const Bytes gbkAcrossTheLimit = join({ascii(109), {0xD6, 0xD0, 0xCE, 0xC4}});
    // With 108 letters, the first pair ends exactly at the limit, and only the second pair is cut.
    const Bytes gbkUpToTheLimit = join({ascii(108), {0xD6, 0xD0, 0xCE, 0xC4}});
    struct Case {
        const char* name;
        int year;
        std::int32_t station;
        std::int32_t number;
        Bytes text;
        Bytes head;       // payload offsets 0..13
        Bytes textField;  // payload offsets 14..123
    } cases[] = {
        {"empty text",
         2026,
         1,
         3,
         {},
         {1, 0, 0, 0, 7, 0x00, 0x03, 6, 12, 12, 17, 5, 9, 0},
         zeros(110)},
        {"exactly 110 bytes, 2021",
         2021,
         33,
         30000,
         ascii(110),
         {0x21, 0, 0, 0, 7, 0x75, 0x30, 1, 12, 12, 17, 5, 9, 110},
         ascii(110)},
        {"150 bytes cut to 110, 2019 wraps",
         2019,
         0,
         65537,
         ascii(150),
         {0, 0, 0, 0, 7, 0x00, 0x01, 255, 12, 12, 17, 5, 9, 110},
         ascii(110)},
        {"station 300",
         2026,
         300,
         1,
         {'x'},
         {0x2C, 0, 0, 0, 7, 0x00, 0x01, 6, 12, 12, 17, 5, 9, 1},
         join({{'x'}, zeros(109)})},
        {"a double-byte character across the limit stays out",
         2026,
         1,
         1,
         gbkAcrossTheLimit,
         {1, 0, 0, 0, 7, 0x00, 0x01, 6, 12, 12, 17, 5, 9, 109},
         join({ascii(109), {0}})},
        {"a cut between characters keeps both bytes",
         2026,
         1,
         1,
         gbkUpToTheLimit,
         {1, 0, 0, 0, 7, 0x00, 0x01, 6, 12, 12, 17, 5, 9, 110},
         join({ascii(108), {0xD6, 0xD0}})},
    };
    for (const Case& c : cases) {
        os::LocalTime time = DECEMBER_12_2026;
        // Only the year changes per case, so head bytes 8..12 hold the same month, day, hour,
        // minute and second everywhere.
        time.year = c.year;
        std::uint8_t frame[SMS_FRAME_SIZE];
        // The tag id is fixed at 7, so every head shows 0, 0, 0, 7 after the station byte.
        int size = ReaderCodec::encodeSms(c.station, 7, c.number, time, c.text.data(),
                                          static_cast<int>(c.text.size()), frame);
        // 134 is the 10-byte header plus a 124-byte payload: 14 head bytes and the whole 110-byte
        // text field, whatever the text length.
        ASSERT_EQ(size, 134) << c.name;
        EXPECT_EQ(Bytes(frame + 8, frame + 10), (Bytes{0x00, 124})) << c.name;
        EXPECT_EQ(Bytes(frame + 10, frame + 24), c.head) << c.name;
        EXPECT_EQ(Bytes(frame + 24, frame + 134), c.textField) << c.name;
    }
}

TEST(ReaderCodec, EncodersRefuseWhatDoesNotFit) {
    // The buffer is big enough for either full-size call, so the first refusal comes from the
    // 16-bit length field alone: 0x10000 does not fit, while 0xFFFF does.
    std::vector<std::uint8_t> big(FRAME_HEADER_SIZE + 0x10000);
    Bytes payload(0x10000, 0x55);
    EXPECT_EQ(ReaderCodec::encodeFrame(0, 3, payload.data(), 0x10000, big.data(),
                                       static_cast<int>(big.size())),
              0);
    EXPECT_EQ(ReaderCodec::encodeFrame(0, 3, payload.data(), 0xFFFF, big.data(),
                                       static_cast<int>(big.size())),
              FRAME_HEADER_SIZE + 0xFFFF);
    // Three payload bytes need 13 bytes, but only 12 are offered, so 0 comes back. A negative
    // length is refused the same way.
    EXPECT_EQ(ReaderCodec::encodeFrame(0, 3, payload.data(), 3, big.data(), 12), 0);
    EXPECT_EQ(ReaderCodec::encodeFrame(0, 3, payload.data(), -1, big.data(), 12), 0);

    Bytes eight(8, 1);
    std::uint8_t report[REPORT_FRAME_MAX];
    // The state byte holds the extra count in three bits, so eight extras cannot be described and
    // the encoder returns 0, as it does for a count of -1.
    EXPECT_EQ(ReaderCodec::encodeTagReport({1, 1, 0, -50, eight.data(), 8}, report), 0);
    EXPECT_EQ(ReaderCodec::encodeTagReport({1, 1, 0, -50, eight.data(), -1}, report), 0);
    // State 0xE0 announces seven extras. Seven given makes the largest report: 10 header + 6 fixed
    // bytes + 7 extras + 1 RSSI.
    EXPECT_EQ(ReaderCodec::encodeTagReport({1, 1, 0xE0, -50, eight.data(), 7}, report),
              REPORT_FRAME_MAX);
}

TEST(ReaderCodec, StateByteHoldsTheExtraCountAndTheLowBatteryBit) {
    // The extra count sits in bits 5..7 and the low-battery flag in bit 0. Count 1 with low
    // battery gives 0x20 | 0x01 = 0x21, and count 7 gives 0xE0.
    EXPECT_EQ(TagState::encode(0, false), 0x00);
    EXPECT_EQ(TagState::encode(1, true), 0x21);
    EXPECT_EQ(TagState::encode(7, false), 0xE0);
    // Bits 1..4 mean nothing: they change neither reading.
    struct Case {
        std::uint8_t state;
        bool lowBattery;
        int extraCount;
    } cases[] = {
        {0x00, false, 0}, {0x01, true, 0},  {0x21, true, 1},  {0x60, false, 3}, {0xE0, false, 7},
        {0xFF, true, 7},  {0x1E, false, 0}, {0x0E, false, 0}, {0x9F, true, 4},  {0x40, false, 2},
    };
    // For example, 0x9F reads as count 4 (0x80 >> 5) with low battery, while 0x1E and 0x0E set
    // only bits 1..4 and read as zero and false.
    for (const Case& c : cases) {
        EXPECT_EQ(TagState::isLowBattery(c.state), c.lowBattery) << int{c.state};
        EXPECT_EQ(TagState::extraCount(c.state), c.extraCount) << int{c.state};
    }
}

// The codec's check has no size rule of its own beyond the header: the ten-byte heartbeat is a
// frame to the reader, though the monitor drops anything that short.
TEST(ReaderCodec, ValidateChecksMagicLengthAndChecksumInOrder) {
    // Length 0 and an empty payload. Its checksum bytes B0 01 equal the Crc16 check value for two
    // zero bytes.
    const Bytes heartbeat{'Q', 'K', 'R', 'F', 0x00, 0x04, 0xB0, 0x01, 0x00, 0x00};
    const Bytes loginReply{'Q', 'K', 'R', 'F', 0x00, 0x02, 0xE4, 0xA1, 0x00, 0x02, 0x00, 0x00};
    // Returns a changed copy, so each case spoils exactly the byte it names.
    auto changed = [](Bytes bytes, int at, std::uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    Bytes trailing = join({loginReply, {0}});
    // "any flags" rewrites byte 4 without touching the checksum and is still accepted, so the
    // flags byte is neither checked nor covered. "magic before length" spoils both fields and
    // still gets BAD_MAGIC.
    struct Case {
        const char* name;
        Bytes datagram;
        ReaderCodec::CheckResult result;
        std::uint8_t type;
        int payloadLength;
    } cases[] = {
        {"heartbeat", heartbeat, ReaderCodec::ACCEPTED, Heartbeat, 0},
        {"login reply", loginReply, ReaderCodec::ACCEPTED, LoginReply, 2},
        {"any flags", changed(loginReply, 4, 0xFF), ReaderCodec::ACCEPTED, LoginReply, 2},
        {"nine bytes", Bytes(heartbeat.begin(), heartbeat.end() - 1), ReaderCodec::TOO_SHORT, 0, 0},
        {"nothing", {}, ReaderCodec::TOO_SHORT, 0, 0},
        {"magic", changed(heartbeat, 0, 'X'), ReaderCodec::BAD_MAGIC, 0, 0},
        {"magic before length", changed(changed(loginReply, 3, 'f'), 9, 7), ReaderCodec::BAD_MAGIC,
         0, 0},
        {"length", changed(heartbeat, 9, 0x01), ReaderCodec::BAD_LENGTH, 0, 0},
        {"trailing byte", trailing, ReaderCodec::BAD_LENGTH, 0, 0},
        {"checksum high byte", changed(heartbeat, 6, 0x01), ReaderCodec::BAD_CHECKSUM, 0, 0},
        {"checksum low byte", changed(heartbeat, 7, 0xB0), ReaderCodec::BAD_CHECKSUM, 0, 0},
        {"checksum bytes swapped", changed(changed(loginReply, 6, 0xA1), 7, 0xE4),
         ReaderCodec::BAD_CHECKSUM, 0, 0},
    };
    for (const Case& c : cases) {
        ReaderCodec::Received frame =
            ReaderCodec::validate(c.datagram.data(), static_cast<int>(c.datagram.size()));
        EXPECT_EQ(frame.result, c.result) << c.name;
        // Type and payload are compared only on acceptance. There, the payload must point into the
        // datagram at offset 10.
        if (c.result != ReaderCodec::ACCEPTED) continue;
        EXPECT_EQ(frame.type, c.type) << c.name;
        EXPECT_EQ(frame.payload, c.datagram.data() + 10) << c.name;
        EXPECT_EQ(frame.payloadLength, c.payloadLength) << c.name;
    }
}

// Payload: station byte, tag id big-endian at 1..4, state at 5, then as many extras as the state's
// top three bits say. The RSSI is a signed byte taken from the last byte received, even when more
// bytes follow.
TEST(ReaderCodec, TagReportDecoding) {
    // Station 33 is kept while 34 and 255 are dropped, and state 14 alone is dropped while 13 and
    // 15 are kept. A payload shorter than 7 plus the extra count also fails, so 0x60 (three
    // extras) with one extra byte is rejected.
    struct Case {
        const char* name;
        Bytes payload;
        bool kept;
        std::uint32_t tagId;
        std::int32_t station;
        std::uint8_t state;
        std::int8_t rssi;
        Bytes extra;
    } cases[] = {
        {"worked example",
         {0x05, 0x00, 0x00, 0x30, 0x39, 0x21, 0xAB, 0xC4},
         true,
         12345,
         5,
         0x21,
         -60,
         {0xAB}},
        {"station 33", {33, 0x12, 0x34, 0x56, 0x78, 0x00, 0xE2}, true, 305419896, 33, 0, -30, {}},
        {"station 34", {34, 0, 0, 0, 1, 0x00, 0xE2}, false, 0, 0, 0, 0, {}},
        {"station 255", {255, 0, 0, 0, 1, 0x00, 0xE2}, false, 0, 0, 0, 0, {}},
        {"state 14", {1, 0, 0, 0, 1, 14, 0xE2}, false, 0, 0, 0, 0, {}},
        {"state 13", {1, 0, 0, 0, 1, 13, 0xE2}, true, 1, 1, 13, -30, {}},
        {"state 15", {1, 0, 0, 0, 1, 15, 0xE2}, true, 1, 1, 15, -30, {}},
        {"state 46: one extra byte", {1, 0, 0, 0, 1, 46, 0x77, 0xE2}, true, 1, 1, 46, -30, {0x77}},
        {"state 0xE0: seven extra bytes",
         {3, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 0xB0},
         true,
         0xFFFFFFFFu,
         3,
         0xE0,
         -80,
         {1, 2, 3, 4, 5, 6, 7}},
        {"longer than 7 + n: RSSI still last",
         {2, 0, 0, 0, 9, 0x20, 0x99, 0x55, 0x66, 0xC9},
         true,
         9,
         2,
         0x20,
         -55,
         {0x99}},
        {"state says 3 extra bytes, 1 came",
         {4, 0, 0, 0, 4, 0x60, 0x01, 0xD8},
         false,
         0,
         0,
         0,
         0,
         {}},
        {"six bytes: no RSSI", {1, 0, 0, 0, 1, 0x00}, false, 0, 0, 0, 0, {}},
        {"four bytes: no state", {5, 0, 0, 1}, false, 0, 0, 0, 0, {}},
        {"empty", {}, false, 0, 0, 0, 0, {}},
    };
    // On success, extra must point into the payload at offset 6, not into a copy.
    for (const Case& c : cases) {
        ReaderCodec::TagReportFields report{};
        bool kept = ReaderCodec::decodeTagReport(accepted(TagReport, c.payload), &report);
        ASSERT_EQ(kept, c.kept) << c.name;
        if (!kept) continue;
        EXPECT_EQ(report.tagId, c.tagId) << c.name;
        EXPECT_EQ(report.station, c.station) << c.name;
        EXPECT_EQ(report.state, c.state) << c.name;
        // 0xE2 reads as -30 and 0xB0 as -80: the byte is read as two's complement.
        EXPECT_EQ(report.rssi, c.rssi) << c.name;
        ASSERT_EQ(report.extraCount, static_cast<int>(c.extra.size())) << c.name;
        EXPECT_EQ(report.extra, c.payload.data() + 6) << c.name;
        EXPECT_EQ(Bytes(report.extra, report.extra + report.extraCount), c.extra) << c.name;
    }
}

// The result is the first two payload bytes big-endian, so 01 00 gives 256. Fewer than two bytes
// gives -1.
TEST(ReaderCodec, LoginReplyDecoding) {
    struct Case {
        Bytes payload;
        int result;
    } cases[] = {
        {{0x00, 0x00}, 0},       {{0x01, 0x00}, 256}, {{0x00, 0x01}, 1},
        {{0x00, 0x00, 0x77}, 0},  // further bytes are not read
        {{0xFF, 0xFF}, 65535},   {{0x00}, -1},        {{}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReaderCodec::decodeLoginReply(accepted(LoginReply, c.payload)), c.result)
            << ::testing::PrintToString(c.payload);
}

// Payload: a 16-byte user field, then a 16-byte password field. Each value ends at its field's
// first NUL or at the field's end. A short payload yields whatever part of each field arrived, or
// empty.
TEST(ReaderCodec, LoginRequestDecoding) {
    const Bytes full =
        join({{'a', 'd', 'm', 'i', 'n'}, zeros(11), {'4', '7', '2', '9', '1', '6'}, zeros(10)});
    // Sixteen letters fill the user field with no NUL, yet the user stops there and does not run
    // on into the password.
    const Bytes unterminated = join({ascii(16), {'p', 'w'}, zeros(14)});
    // Bytes after a NUL inside a field, here 'b' and 'y', are not part of the value.
    const Bytes afterNul = join({{'a', 0, 'b'}, zeros(13), {'x', 0, 'y'}, zeros(13)});
    struct Case {
        const char* name;
        Bytes payload;
        const char* user;
        const char* password;
    } cases[] = {
        {"the monitor's login", full, "admin", "472916"},
        {"sixteen bytes fill the field", unterminated, "abcdefghijklmnop", "pw"},
        {"a field ends at its first NUL", afterNul, "a", "x"},
        {"cut short", {'a', 'd'}, "ad", ""},
        {"cut inside the password", join({zeros(16), {'4', '7'}}), "", "47"},
        {"empty", {}, "", ""},
    };
    for (const Case& c : cases) {
        ReaderCodec::LoginRequestFields login =
            ReaderCodec::decodeLoginRequest(accepted(LoginRequest, c.payload));
        EXPECT_STREQ(login.user, c.user) << c.name;
        EXPECT_STREQ(login.password, c.password) << c.name;
    }
}

// At least seven bytes are needed: station, tag id big-endian, the 0x01 byte, and the action at
// offset 6. Bytes after offset 6 are ignored, and six bytes fail.
TEST(ReaderCodec, TagAlertDecoding) {
    struct Case {
        const char* name;
        Bytes payload;
        bool decoded;
        std::uint8_t station;
        std::uint32_t tagId;
        std::uint8_t action;
    } cases[] = {
        {"on", {0x21, 0x12, 0x34, 0x56, 0x78, 0x01, 0x01}, true, 33, 305419896, ALERT_ON},
        {"off", {0x2C, 0xFF, 0xFF, 0xFF, 0xFE, 0x01, 0xFF}, true, 44, 0xFFFFFFFEu, ALERT_OFF},
        {"longer", {1, 0, 0, 0, 2, 0x01, 0x07, 0x99}, true, 1, 2, 7},
        {"six bytes", {0x21, 0x12, 0x34, 0x56, 0x78, 0x01}, false, 0, 0, 0},
        {"empty", {}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ReaderCodec::TagAlertFields alert{};
        bool decoded = ReaderCodec::decodeTagAlert(accepted(TagAlertRequest, c.payload), &alert);
        ASSERT_EQ(decoded, c.decoded) << c.name;
        if (!decoded) continue;
        EXPECT_EQ(alert.station, c.station) << c.name;
        EXPECT_EQ(alert.tagId, c.tagId) << c.name;
        EXPECT_EQ(alert.action, c.action) << c.name;
    }
}

// Payload: station, tag id, message number, year minus 2020, month, day, hour, minute, second, the
// text length at offset 13, then the text from offset 14.
TEST(ReaderCodec, SmsDecoding) {
    const Bytes head{0x21, 0x12, 0x34, 0x56, 0x78, 0x75, 0x30, 0x06, 0x0C, 0x0C, 0x11, 0x05, 0x09};
    auto payload = [&](std::uint8_t length, const Bytes& field) {
        return join({head, {length}, field});
    };
    // The length is clamped twice: to the 110-byte field, so 200 reads as 110, and to the bytes
    // present after offset 14, so 50 with two bytes reads as 2. Fewer than 14 bytes fails.
    struct Case {
        const char* name;
        Bytes payload;
        bool decoded;
        int textLength;
    } cases[] = {
        {"as sent", payload(2, join({{'h', 'i'}, zeros(108)})), true, 2},
        {"empty text", payload(0, zeros(110)), true, 0},
        {"a length above the field is cut to it", payload(200, ascii(110)), true, 110},
        {"a length beyond the bytes received is cut to them", payload(50, {'o', 'k'}), true, 2},
        {"no text field", payload(5, {}), true, 0},
        {"thirteen bytes", head, false, 0},
    };
    for (const Case& c : cases) {
        ReaderCodec::SmsFields message{};
        bool decoded = ReaderCodec::decodeSms(accepted(SmsRequest, c.payload), &message);
        ASSERT_EQ(decoded, c.decoded) << c.name;
        if (!decoded) continue;
        EXPECT_EQ(message.station, 33) << c.name;
        EXPECT_EQ(message.tagId, 305419896u) << c.name;
        EXPECT_EQ(message.messageNumber, 30000) << c.name;
        EXPECT_EQ(message.time.year, 2026) << c.name;
        EXPECT_EQ(message.time.month, 12) << c.name;
        EXPECT_EQ(message.time.day, 12) << c.name;
        EXPECT_EQ(message.time.hour, 17) << c.name;
        EXPECT_EQ(message.time.minute, 5) << c.name;
        EXPECT_EQ(message.time.second, 9) << c.name;
        EXPECT_EQ(message.text, c.payload.data() + 14) << c.name;
        EXPECT_EQ(message.textLength, c.textLength) << c.name;
    }
    // The year byte counts from 2020; a clock before it wrapped to 255.
    Bytes wrapped = payload(0, zeros(110));
    // Offset 7 is the year byte. Decoding adds 2020 without undoing a wrap, so 255 comes back as
    // 2275, not 2019.
    wrapped[7] = 255;
    ReaderCodec::SmsFields message{};
    ASSERT_TRUE(ReaderCodec::decodeSms(accepted(SmsRequest, wrapped), &message));
    EXPECT_EQ(message.time.year, 2275);
}
