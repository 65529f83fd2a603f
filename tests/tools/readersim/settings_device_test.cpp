// The settings the simulated reader's serial port serves.
#include "tools/readersim/settings_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/settings_codec.h"
#include "tests/support/settings_frames.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the device answers to one frame, as the stream would hand it over.
void respond(SettingsDevice& device, const Bytes& frame, Bytes& reply, std::string& description) {
    // Byte 5 of the frame is taken as its type, so every frame passed here needs at least six
    // bytes.
    SettingsStream::Frame whole{frame.data(), static_cast<int>(frame.size()), frame[5]};
    device.respond(whole, reply, description);
}

}  // namespace

TEST(SettingsDeviceTest, QueryRepliesSetAppliesAndIsAcknowledged) {
    SettingsDevice device({{0, 0, 0}, 0xC0A801C3, 0xFFFFFF00, 0xC0A80101}, "RS V1");
    Bytes reply;
    std::string description;

    respond(device, settingsQueryFrame(), reply, description);
    ASSERT_EQ(SettingsFrame::check(reply.data(), static_cast<int>(reply.size())).type,
              SettingsFrame::SETTINGS_REPLY);
    // The default address travels last octet first, the version text ends in its NUL.
    EXPECT_EQ(Bytes(reply.begin() + 13, reply.begin() + 17), (Bytes{0xC3, 0x01, 0xA8, 0xC0}));
    EXPECT_EQ(Bytes(reply.end() - 6, reply.end()), (Bytes{'R', 'S', ' ', 'V', '1', 0}));
    EXPECT_NE(description.find("ip 192.168.1.195 mask 255.255.255.0 gateway 192.168.1.1"),
              std::string::npos)
        << description;

    respond(device, settingsSetFrame(3, 0x7F000009), reply, description);
    EXPECT_EQ(reply, Bytes({'Q', 'K', 'N', 'R', 0x00, 0x04, 0x01, 0xB0, 0x00, 0x00}));
    EXPECT_NE(description.find("set: applied ip 127.0.0.9 mask 255.255.0.0 gateway 127.0.0.1 "
                               "options 3 3 3"),
              std::string::npos)
        << description;

    respond(device, settingsQueryFrame(), reply, description);
    SettingsFrame::ReplyFields fields =
        SettingsFrame::decodeReply(reply.data(), static_cast<int>(reply.size()));
    EXPECT_EQ(fields.ipAddress, 0x7F000009u);
    EXPECT_EQ(fields.subnetMask, 0xFFFF0000u);
    EXPECT_EQ(fields.gateway, 0x7F000001u);
    EXPECT_EQ(fields.options[1], 3);
}

TEST(SettingsDeviceTest, FramesItDoesNotServeGetNoAnswer) {
    SettingsDevice device({{0, 0, 0}, 1, 2, 3}, "v");
    // The reply starts non-empty, so the later empty checks prove that respond clears it rather
    // than leaving it alone.
    Bytes reply{1};
    std::string description;
    Bytes shortSet(20);
    // A set frame with only ten payload bytes, too short to carry settings. It must be ignored and
    // leave the address at 1.
    SettingsFrame::build(SettingsFrame::SET, Bytes(10, 7).data(), 10, shortSet.data(), 20);
    respond(device, shortSet, reply, description);
    EXPECT_TRUE(reply.empty());
    EXPECT_NE(description.find("ignored"), std::string::npos);
    EXPECT_EQ(device.settings().ipAddress, 1u) << "a short set frame must change nothing";

    Bytes ack(10);
    // An incoming set acknowledgement is one more frame type the device does not answer.
    SettingsFrame::buildSetAck(ack.data(), 10);
    respond(device, ack, reply, description);
    EXPECT_TRUE(reply.empty());
}
