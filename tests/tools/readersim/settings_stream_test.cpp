// The serial side's framing of a byte stream and the settings it serves.
#include "tools/readersim/settings_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings_frame.h"
#include "tools/readersim/settings_device.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A whole query frame: ten bytes copied from SettingsFrame::QUERY_FRAME.
const Bytes QUERY(SettingsFrame::QUERY_FRAME, SettingsFrame::QUERY_FRAME + 10);

Bytes setFrame(std::uint8_t option, std::uint32_t ip) {
    Bytes frame(SettingsFrame::SET_SIZE);
    SettingsFrame::buildSet({{option, option, option}, ip, 0xFFFF0000, 0x7F000001}, frame.data());
    return frame;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Feeds `stream` in pieces of `chunk` bytes and collects what comes out.
std::vector<Bytes> frames(const Bytes& bytes, std::size_t chunk, int* corrupt = nullptr) {
    SettingsStream stream;
    std::vector<Bytes> found;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        std::size_t size = std::min(chunk, bytes.size() - at);
        stream.append(bytes.data() + at, static_cast<int>(size));
        Bytes frame;
        // After each piece, drains the stream until it asks for more, since one append can
        // complete several frames or none.
        for (SettingsStream::Result r; (r = stream.next(frame)) != SettingsStream::NEED_MORE;) {
            if (r == SettingsStream::FRAME) found.push_back(frame);
            // The counter is optional; with null, corrupt results are passed over uncounted.
            if (r == SettingsStream::CORRUPT && corrupt) ++*corrupt;
        }
    }
    return found;
}

}  // namespace

TEST(SettingsStreamTest, FramesComeOutWhateverTheReadsCutThem) {
    Bytes set = setFrame(1, 0x7F000002);
    Bytes noise{'Q', 'K', 0x00, 'N', 'R', 0xFF, 'Q'};
    Bytes corrupted = setFrame(2, 0x7F000003);
    // The flipped bit keeps the frame's shape but breaks its check, so it must not come out as a
    // frame.
    corrupted[20] ^= 0x40;
    // A magic inside noise that announces far more than any settings frame holds.
    Bytes hugeLength{'Q', 'K', 'N', 'R', 0, 1, 0, 0, 0xFF, 0xFF};
    // Around the good frames sit noise holding a partial magic, a header claiming length 0xFFFF,
    // and the set frame with one flipped bit. A dangling 'Q','K','N' follows, which must not
    // swallow the real magic after it.
    Bytes stream = concat({noise, QUERY, set, hugeLength, corrupted, QUERY, {'Q', 'K', 'N'}, set});
    // Chunks of 1, 3 and 10 bytes, and the whole stream at once, cut the frames at many different
    // offsets. Every cut must yield the same four frames and one corrupt result.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{10}, stream.size()}) {
        int corrupt = 0;
        std::vector<Bytes> found = frames(stream, chunk, &corrupt);
        ASSERT_EQ(found.size(), 4u) << "chunk " << chunk;
        EXPECT_EQ(found[0], QUERY);
        EXPECT_EQ(found[1], set);
        EXPECT_EQ(found[2], QUERY);
        EXPECT_EQ(found[3], set);
        EXPECT_EQ(corrupt, 1) << "chunk " << chunk;
    }
}

TEST(SettingsStreamTest, AnUnfinishedFrameWaitsForItsRest) {
    SettingsStream stream;
    Bytes set = setFrame(0, 0x7F000001);
    Bytes frame;
    // Appends 24 of the set frame's 25 bytes. The stream answers NEED_MORE and keeps all 24
    // pending rather than dropping them as noise.
    stream.append(set.data(), 24);
    EXPECT_EQ(stream.next(frame), SettingsStream::NEED_MORE);
    EXPECT_EQ(stream.pending(), 24u);
    stream.append(set.data() + 24, 1);
    // The 25th byte completes the frame, and handing it over leaves nothing pending.
    EXPECT_EQ(stream.next(frame), SettingsStream::FRAME);
    EXPECT_EQ(frame, set);
    EXPECT_EQ(stream.pending(), 0u);
}

TEST(SettingsDeviceTest, QueryRepliesSetAppliesAndIsAcknowledged) {
    SettingsDevice device({{0, 0, 0}, 0xC0A801C3, 0xFFFFFF00, 0xC0A80101}, "RS V1");
    Bytes reply;
    std::string description;

    // Here respond takes the frame bytes directly rather than a stream frame.
    device.respond(QUERY, reply, description);
    ASSERT_EQ(SettingsFrame::check(reply.data(), static_cast<int>(reply.size())).type,
              SettingsFrame::SETTINGS_REPLY);
    // The default address travels last octet first, the version text ends in its NUL.
    EXPECT_EQ(Bytes(reply.begin() + 13, reply.begin() + 17), (Bytes{0xC3, 0x01, 0xA8, 0xC0}));
    EXPECT_EQ(Bytes(reply.end() - 6, reply.end()), (Bytes{'R', 'S', ' ', 'V', '1', 0}));
    EXPECT_NE(description.find("ip 192.168.1.195 mask 255.255.255.0 gateway 192.168.1.1"),
              std::string::npos)
        << description;

    device.respond(setFrame(3, 0x7F000009), reply, description);
    EXPECT_EQ(reply, Bytes({'Q', 'K', 'N', 'R', 0x00, 0x04, 0x01, 0xB0, 0x00, 0x00}));
    EXPECT_NE(description.find("set: applied ip 127.0.0.9 mask 255.255.0.0 gateway 127.0.0.1 "
                               "options 3 3 3"),
              std::string::npos)
        << description;

    device.respond(QUERY, reply, description);
    SettingsFrame::ReplyFields fields =
        SettingsFrame::decodeReply(reply.data(), static_cast<int>(reply.size()));
    EXPECT_EQ(fields.ipAddress, 0x7F000009u);
    EXPECT_EQ(fields.subnetMask, 0xFFFF0000u);
    EXPECT_EQ(fields.gateway, 0x7F000001u);
    EXPECT_EQ(fields.options[1], 3);
}

TEST(SettingsDeviceTest, FramesItDoesNotServeGetNoAnswer) {
    SettingsDevice device({{0, 0, 0}, 1, 2, 3}, "v");
    // Non-empty to start, so the empty checks show that respond clears the reply.
    Bytes reply{1};
    std::string description;
    Bytes shortSet(20);
    // A set frame with ten payload bytes, too few for the settings, must be ignored and leave the
    // address at 1.
    SettingsFrame::build(SettingsFrame::SET, Bytes(10, 7).data(), 10, shortSet.data(), 20);
    device.respond(shortSet, reply, description);
    EXPECT_TRUE(reply.empty());
    EXPECT_NE(description.find("ignored"), std::string::npos);
    EXPECT_EQ(device.settings().ipAddress, 1u) << "a short set frame must change nothing";

    Bytes ack(10);
    SettingsFrame::buildSetAck(ack.data(), 10);
    device.respond(ack, reply, description);
    EXPECT_TRUE(reply.empty());
}
