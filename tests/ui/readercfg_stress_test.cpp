// readercfg through fifty openings and closings of a line on which the reader end sends nothing
// but garbage: the window keeps answering, nothing of the garbage is shown or acknowledged,
// and afterwards a normal query, reply and Apply work as on a quiet line.
#include <atomic>
#include <thread>

#include "protocol/settings_codec.h"
#include "tests/platform/com_pair.h"
#include "tests/ui/readercfg_fixture.h"

using namespace readercfg;

TEST_F(ReadercfgWithPorts, FiftyOpenCloseCyclesUnderGarbageThenANormalExchange) {
    ASSERT_TRUE(selectPort("COM12"));
    std::atomic<bool> stop{false};
    std::thread garbage([&] {
        // A fixed pseudo-random stream, with the frame magic now and then so the parser sees
        // plausible starts too; a checksum over such bytes practically never matches.
        std::uint32_t state = 12345;
        std::uint8_t chunk[97];
        while (!stop) {
            for (std::uint8_t& byte : chunk) {
                state = state * 1103515245u + 12345u;
                byte = static_cast<std::uint8_t>(state >> 16);
            }
            if (state & 1) std::copy_n("QKNR", 4, chunk + (state >> 8) % 90);
            reader_.write(chunk, sizeof chunk);  // may time out while the port is closed
            Sleep(5);
        }
    });
    for (int cycle = 0; cycle < 50; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_TRUE(click(OPEN_CLOSE));
        ASSERT_EQ(text(OPEN_CLOSE), CLOSE_TEXT);
        Sleep(cycle % 5 == 0 ? 150 : 20);  // now and then long enough for a parse
        ASSERT_TRUE(click(OPEN_CLOSE));
        ASSERT_EQ(text(OPEN_CLOSE), OPEN_TEXT);
        ASSERT_FALSE(ui::isEnabled(control(APPLY))) << "garbage taken for a reply";
    }
    stop = true;
    garbage.join();
    EXPECT_EQ(awaitMessageBox(200), nullptr) << "garbage taken for an acknowledgement";
    EXPECT_EQ(text(VERSION), "");
    receive(1 << 16);  // the queries of the fifty openings

    const SettingsFrame::Settings shown{{0, 4, 0}, 0x0A000005, 0xFFFFFF00, 0x0A000001};
    ASSERT_TRUE(click(OPEN_CLOSE));
    Bytes query(SettingsFrame::QUERY_SIZE);
    SettingsFrame::buildQuery(query.data());
    ASSERT_EQ(receive(SettingsFrame::QUERY_SIZE), query);
    Bytes reply(64);
    reply.resize(static_cast<std::size_t>(SettingsFrame::buildSettingsReply(
        shown, "after garbage", reply.data(), static_cast<int>(reply.size()))));
    send(reply);
    ASSERT_TRUE(waitForText(VERSION, "after garbage")) << "version shows " << text(VERSION);
    EXPECT_EQ(text(IP_ADDRESS), "10.0.0.5");
    EXPECT_EQ(text(OPTION_LIST), "115200");
    ASSERT_TRUE(click(APPLY));
    Bytes expected(SettingsFrame::SET_SIZE);
    SettingsFrame::buildSet({{4, 4, 4}, 0x0A000005, 0xFFFFFF00, 0x0A000001}, expected.data());
    EXPECT_EQ(receive(SettingsFrame::SET_SIZE), expected);
}
