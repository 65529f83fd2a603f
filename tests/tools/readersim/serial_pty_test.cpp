// The serial settings port over a real pseudo-terminal, talked to from the other end the
// way the settings tool does: raw tty, query, set, query again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/serial.h"
#include "protocol/settings_codec.h"
#include "protocol/settings_stream.h"
#include "tests/support/eventually.h"
#include "tests/support/settings_frames.h"
#include "tools/readersim/settings_port.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class SerialPtyTest : public ::testing::Test {
  protected:
    // Turns the UDP side off and asks for a pseudo-terminal. It checks that the tool-side path
    // lies under /dev/pts/ before starting the engine thread and opening that path as the settings
    // tool would.
    void SetUp() override {
        options.udpEnabled = false;
        options.serialPty = true;
        options.version = "sim 9";
        port = std::make_unique<SettingsPort>(options, log);
        std::string error;
        ASSERT_TRUE(port->open(error)) << error;
        ASSERT_EQ(port->toolPath().rfind("/dev/pts/", 0), 0u) << port->toolPath();
        engine = std::thread([this] { port->run(stop); });
        ASSERT_TRUE(tool.open(port->toolPath().c_str())) << tool.errorText();
    }

    // Stop is raised before joining, because the engine thread was handed that flag through run.
    // The joinable test covers a SetUp that failed before the thread started.
    void TearDown() override {
        stop = true;
        if (engine.joinable()) engine.join();
    }

    void send(const Bytes& bytes) {
        ASSERT_TRUE(tool.write(bytes.data(), static_cast<int>(bytes.size())));
    }

    // The next whole frame from the simulator, or an empty one after two seconds.
    Bytes receiveFrame() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        SettingsStream::Frame frame;
        while (std::chrono::steady_clock::now() < deadline) {
            // A frame already buffered from an earlier read is returned before reading again,
            // since one read can carry more than one frame.
            if (replies.next(frame) == SettingsStream::FRAME)
                return Bytes(frame.bytes, frame.bytes + frame.size);
            std::uint8_t buffer[256];
            // Each read waits at most 50 ms, so the deadline is checked often; a read error ends
            // the wait with an empty result.
            int got = tool.read(buffer, sizeof buffer, 50);
            if (got < 0) break;
            EXPECT_EQ(replies.append(buffer, got), got);
        }
        return {};
    }

    SettingsFrame::ReplyFields query(Bytes& reply) {
        send(settingsQueryFrame());
        reply = receiveFrame();
        // Byte 5 holds the frame type. An empty or short reply is compared as 0, so it fails the
        // check instead of indexing past the end.
        EXPECT_EQ(reply.size() > 5 ? reply[5] : 0, SettingsFrame::SETTINGS_REPLY);
        return SettingsFrame::decodeReply(reply.data(), static_cast<int>(reply.size()));
    }

    SimOptions options;
    Log log{nullptr};
    std::atomic<bool> stop{false};
    std::unique_ptr<SettingsPort> port;
    std::thread engine;
    serial::Port tool;
    SettingsStream replies;
};

}  // namespace

TEST_F(SerialPtyTest, QuerySetAndQueryAgain) {
    Bytes reply;
    SettingsFrame::ReplyFields fields = query(reply);
    // Nothing in SetUp sets the address, so these values come from the simulator's own defaults;
    // 0xC0A801C3 is 192.168.1.195. The version comes from options.version.
    EXPECT_EQ(fields.ipAddress, 0xC0A801C3u);
    EXPECT_EQ(fields.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(fields.gateway, 0xC0A80101u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fields.version), fields.versionLength),
              "sim 9");
    EXPECT_EQ(reply.back(), 0) << "the version text ends in its NUL";

    Bytes set(SettingsFrame::SET_SIZE);
    SettingsFrame::buildSet({{4, 4, 4}, 0x7F00000A, 0xFF000000, 0x7F000001}, set.data());
    send(set);
    Bytes ack = receiveFrame();
    EXPECT_EQ(ack, Bytes({'Q', 'K', 'N', 'R', 0x00, 0x04, 0x01, 0xB0, 0x00, 0x00}));

    // The second query must show the set values, proving that the set changed what later queries
    // serve.
    fields = query(reply);
    EXPECT_EQ(fields.ipAddress, 0x7F00000Au);
    EXPECT_EQ(fields.subnetMask, 0xFF000000u);
    EXPECT_EQ(fields.gateway, 0x7F000001u);
    EXPECT_EQ(fields.options[1], 4);
    EXPECT_TRUE(
        log.contains("serial: set: applied ip 127.0.0.10 mask 255.0.0.0 gateway "
                     "127.0.0.1 options 4 4 4, acknowledged"));
}

TEST_F(SerialPtyTest, AQuerySplitAcrossWritesAfterNoiseIsStillAnswered) {
    Bytes query = settingsQueryFrame();
    // The leading noise carries a partial magic 'Q','K' that must be skipped. The query then
    // arrives cut after six bytes with a 50 ms gap, so the port has to hold the first part until
    // the rest comes.
    send({0x00, 'Q', 'K', 0x55});
    send(Bytes(query.begin(), query.begin() + 6));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    send(Bytes(query.begin() + 6, query.end()));
    Bytes reply = receiveFrame();
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[5], SettingsFrame::SETTINGS_REPLY);
    EXPECT_TRUE(log.contains("bytes outside frames skipped"));
}

class SplitReplyTest : public SerialPtyTest {
  protected:
    // Set in the constructor because it runs before SetUp, which builds the port from options.
    SplitReplyTest() { options.serialSplitMs = 300; }
};

// --serial-split: the reply comes whole, but its second half only after the pause.
TEST_F(SplitReplyTest, EachReplyComesInTwoPiecesAPauseApart) {
    send(settingsQueryFrame());
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::seconds(3);
    Bytes line;
    Clock::time_point first{}, last{};
    while (Clock::now() < deadline) {
        std::uint8_t buffer[256];
        int got = tool.read(buffer, sizeof buffer, 50);
        ASSERT_GE(got, 0);
        if (got == 0) continue;
        // Records when the first and last pieces arrive. The loop stops once the bytes equal the
        // header plus the declared payload length, which is one whole frame.
        if (line.empty()) first = Clock::now();
        last = Clock::now();
        line.insert(line.end(), buffer, buffer + got);
        if (line.size() >= SettingsFrame::HEADER_SIZE &&
            line.size() ==
                SettingsFrame::HEADER_SIZE +
                    static_cast<std::size_t>(SettingsFrame::declaredPayloadLength(line.data())))
            break;
    }
    ASSERT_GE(line.size(), static_cast<std::size_t>(SettingsFrame::HEADER_SIZE));
    SettingsFrame::Checked checked =
        SettingsFrame::check(line.data(), static_cast<int>(line.size()));
    EXPECT_EQ(checked.result, SettingsFrame::ACCEPTED);
    EXPECT_EQ(checked.type, SettingsFrame::SETTINGS_REPLY);
    // The bound sits below the 300 ms pause to leave room for timing slack.
    EXPECT_GE(last - first, std::chrono::milliseconds(250)) << "the pieces came together";
    // Polled, since the log line may be written after the bytes reach the tool.
    EXPECT_TRUE(eventually([&] { return log.contains("in two pieces 300 ms apart"); }));
}

TEST(SerialPortTest, OpeningAMissingTtyFailsWithTheReason) {
    serial::Port port;
    EXPECT_FALSE(port.open("/dev/no-such-tty"));
    std::string error = port.errorText();
    // The error text must name the path that could not be opened.
    EXPECT_NE(error.find("cannot open /dev/no-such-tty"), std::string::npos) << error;
}
