/*
 * Tests the settings frame codec: building query, set, reply and set-acknowledgement frames into
 * caller buffers, checking received bytes for size, magic and checksum, and decoding reply fields
 * without reading past the received end. Each expected frame is written as the four magic bytes
 * followed by the rest, so a test lists only what comes after the magic. The header as these tests
 * lay it out puts the type at offset 5, the checksum at offsets 6 and 7 low byte first, and the
 * payload length at offsets 8 and 9 high byte first. The checksum is Crc16 over every byte from
 * offset 8 to the end, as the lying-length case recomputes it.
 */
#include "protocol/settings_codec.h"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/crc16.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

// Copies four characters of the literal, leaving out its terminating zero, then the given bytes;
// six bytes after the magic make a ten-byte frame.
Bytes withMagic(const Bytes& afterMagic) {
    // Sized up front: GCC 12 misreads an insert into a vector built from a brace list.
    Bytes frame(4 + afterMagic.size());
    const char magic[] = "QKNR";
    std::copy(magic, magic + 4, frame.begin());
    std::copy(afterMagic.begin(), afterMagic.end(), frame.begin() + 4);
    return frame;
}

// Puts the same option value in all three option slots; the ip, mask and gateway are host-order
// 32-bit values.
SettingsFrame::Settings defaults(std::uint8_t option = 0) {
    return {{option, option, option}, 0xC0A801C3, 0xFFFFFF00, 0xC0A80101};
}

// Builds into a 128-byte buffer, then shrinks the vector to the length returned, so a refused
// build yields an empty vector.
Bytes reply(const SettingsFrame::Settings& settings, const char* version) {
    Bytes out(128);
    out.resize(static_cast<std::size_t>(
        SettingsFrame::buildSettingsReply(settings, version, out.data(), 128)));
    return out;
}

// The buffer is exactly QUERY_SIZE bytes, and the check inside confirms the builder wrote that
// many.
Bytes query() {
    Bytes frame(SettingsFrame::QUERY_SIZE);
    EXPECT_EQ(SettingsFrame::buildQuery(frame.data()), SettingsFrame::QUERY_SIZE);
    return frame;
}

}  // namespace

TEST(SettingsFrameTest, QueryIsTheFixedTenBytes) {
    // Type 1 and a zero payload length; with no payload, the checksum bytes 0x01 0xB0 stay the
    // same for every query.
    EXPECT_EQ(query(), withMagic({0x00, 0x01, 0x01, 0xB0, 0x00, 0x00}));
}

// Type 3 and payload length 15: three option bytes, then the ip, mask and gateway, each last octet
// first.
TEST(SettingsFrameTest, SetFrameOfTheDefaultsCarriesChecksumC1E8LowByteFirst) {
    Bytes frame(SettingsFrame::SET_SIZE);
    SettingsFrame::buildSet(defaults(), frame.data());
    EXPECT_EQ(frame, withMagic({0x00, 0x03, 0xC1, 0xE8, 0x00, 0x0F, 0x00, 0x00, 0x00, 0xC3, 0x01,
                                0xA8, 0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0xA8, 0xC0}));
}

TEST(SettingsFrameTest, AddressesTravelLastOctetFirst) {
    std::uint8_t bytes[4];
    SettingsFrame::putAddress(bytes, 0xC0A801C3);  // 192.168.1.195
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0xC3, 0x01, 0xA8, 0xC0}));
    EXPECT_EQ(SettingsFrame::getAddress(bytes), 0xC0A801C3u);
}

// check looks only at the bytes it is handed. Swapping the checksum bytes changes the stored
// value. A trailing zero byte enlarges the range the checksum covers. A rewritten length field
// whose checksum was recomputed is still accepted.
TEST(SettingsFrameTest, CheckTakesTheGivenBytesAsTheFrame) {
    Bytes queryFrame = query();
    Bytes good = reply(defaults(), "V1");
    Bytes swappedCrc = good;
    std::swap(swappedCrc[6], swappedCrc[7]);
    Bytes trailing = good;
    trailing.push_back(0x00);
    Bytes badMagic = good;
    badMagic[3] = 'F';
    // The length field is the stream's to read: the check covers exactly the bytes given.
    Bytes lyingLength = good;
    // Overwrites the low byte of the length field (24 becomes 3), then recomputes the checksum, so
    // the only flaw left is the disagreeing length.
    lyingLength[9] = 3;
    std::uint16_t crc = Crc16(lyingLength.data() + 8, static_cast<int>(lyingLength.size()) - 8);
    lyingLength[6] = static_cast<std::uint8_t>(crc);
    lyingLength[7] = static_cast<std::uint8_t>(crc >> 8);

    struct Case {
        const char* name;
        Bytes bytes;
        SettingsFrame::CheckResult expected;
    } cases[] = {
        {"query", queryFrame, SettingsFrame::ACCEPTED},
        {"reply", good, SettingsFrame::ACCEPTED},
        {"nine bytes with a right magic", Bytes(queryFrame.begin(), queryFrame.begin() + 9),
         SettingsFrame::TOO_SHORT},
        {"checksum bytes swapped", swappedCrc, SettingsFrame::BAD_CHECKSUM},
        {"a further byte after the frame", trailing, SettingsFrame::BAD_CHECKSUM},
        {"wrong magic", badMagic, SettingsFrame::BAD_MAGIC},
        {"length field disagreeing with the size", lyingLength, SettingsFrame::ACCEPTED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsFrame::check(c.bytes.data(), static_cast<int>(c.bytes.size())).result,
                  c.expected)
            << c.name;
    // check also reports the type byte read from the header.
    EXPECT_EQ(SettingsFrame::check(good.data(), static_cast<int>(good.size())).type,
              SettingsFrame::SETTINGS_REPLY);
}

TEST(SettingsFrameTest, ReplyRoundTripsItsFields) {
    SettingsFrame::Settings settings{{3, 1, 4}, 0x7F000102, 0xFFFF0000, 0x7F000001};
    Bytes frame = reply(settings, "QK-R 2.1");
    // 10 header bytes, 15 field bytes, and the eight version characters with their terminator.
    ASSERT_EQ(frame.size(), 10u + 15u + 9u);
    // The declared length counts everything after the header: 15 + 9 = 24.
    EXPECT_EQ(SettingsFrame::declaredPayloadLength(frame.data()), 24);
    SettingsFrame::ReplyFields fields =
        SettingsFrame::decodeReply(frame.data(), static_cast<int>(frame.size()));
    ASSERT_EQ(fields.optionCount, 3);
    EXPECT_EQ(Bytes(fields.options, fields.options + 3), (Bytes{3, 1, 4}));
    ASSERT_TRUE(fields.hasIpAddress && fields.hasSubnetMask && fields.hasGateway);
    EXPECT_EQ(fields.ipAddress, 0x7F000102u);
    EXPECT_EQ(fields.subnetMask, 0xFFFF0000u);
    EXPECT_EQ(fields.gateway, 0x7F000001u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fields.version), fields.versionLength),
              "QK-R 2.1");
}

// A reply cut short, or whose text has no terminator, must never be read past its end.
TEST(SettingsFrameTest, DecodingStopsAtTheLastReceivedByte) {
    // 29 bytes: header to 10, options to 13, ip to 17, mask to 21, gateway to 25, then "ABC" and
    // its terminator. A field shows only once all its bytes are present; a version whose
    // terminator is missing, as at 27, yields the bytes that arrived.
    Bytes full = reply(defaults(2), "ABC");
    struct Case {
        int size;
        int options;
        bool ip, mask, gateway;
        const char* version;  // null: no version byte received
    } cases[] = {
        {10, 0, false, false, false, nullptr}, {12, 2, false, false, false, nullptr},
        {16, 3, false, false, false, nullptr}, {17, 3, true, false, false, nullptr},
        {24, 3, true, true, false, nullptr},   {25, 3, true, true, true, nullptr},
        {27, 3, true, true, true, "AB"},       {29, 3, true, true, true, "ABC"},
    };
    for (const Case& c : cases) {
        // A copy of exactly the received size, so a read beyond it shows under ASan.
        Bytes received(full.begin(), full.begin() + c.size);
        SettingsFrame::ReplyFields fields = SettingsFrame::decodeReply(received.data(), c.size);
        EXPECT_EQ(fields.optionCount, c.options) << c.size;
        EXPECT_EQ(fields.hasIpAddress, c.ip) << c.size;
        EXPECT_EQ(fields.hasSubnetMask, c.mask) << c.size;
        EXPECT_EQ(fields.hasGateway, c.gateway) << c.size;
        // defaults(2) fills every option slot with 2.
        if (c.options >= 2) {
            EXPECT_EQ(fields.options[1], 2) << c.size;
        }
        if (c.version) {
            ASSERT_NE(fields.version, nullptr) << c.size;
            EXPECT_EQ(
                std::string(reinterpret_cast<const char*>(fields.version), fields.versionLength),
                c.version)
                << c.size;
        } else {
            // No byte after the gateway means no version pointer at all.
            EXPECT_EQ(fields.version, nullptr) << c.size;
        }
    }
}

TEST(SettingsFrameTest, BuildRefusesWhatDoesNotFit) {
    Bytes out(20);
    // The reply here needs 27 bytes (10 + 15 + "x" + terminator), so a capacity of 26 makes the
    // builder return 0.
    EXPECT_EQ(SettingsFrame::buildSettingsReply(defaults(), "x", out.data(), 26), 0);
    Bytes room(27);
    EXPECT_EQ(SettingsFrame::buildSettingsReply(defaults(), "x", room.data(), 27), 27);
    // The acknowledgement is a bare 10-byte header; a capacity of 9 is refused with 0.
    EXPECT_EQ(SettingsFrame::buildSetAck(out.data(), 9), 0);
    EXPECT_EQ(SettingsFrame::buildSetAck(out.data(), 10), 10);
    // Type 4 and no payload, so it carries the same checksum bytes as the query.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10),
              withMagic({0x00, 0x04, 0x01, 0xB0, 0x00, 0x00}));
}
