// Flood mode, received by a plain socket standing in for the monitor.
#include "tools/readersim/flood.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "protocol/frame.h"
#include "protocol/reader_connection.h"
#include "tests/tools/readersim/sim_fixture.h"

namespace {

// The sim listens on the given loopback address at READER_PORT. The id range 1..10 holds exactly
// the ten flood tags, so each flood tag can get its own id without going through the parser's fit
// check.
SimOptions floodOptions(const std::string& listen, long long count) {
    SimOptions options;
    options.listen = {net::parseAddress(listen.c_str()), READER_PORT};
    options.floodCount = count;
    options.floodTags = 10;
    options.idFirst = 1;
    options.idLast = 10;
    return options;
}

// Counts valid tag reports until the sender has been quiet for a while.
int validReports(FakeReader& monitor, std::set<std::uint32_t>* ids = nullptr) {
    int valid = 0;
    for (Bytes datagram = monitor.receive(2000); !datagram.empty();
         datagram = monitor.receive(300)) {
        ReaderCodec::Received frame =
            Frame::check(datagram.data(), static_cast<int>(datagram.size()));
        // Rejected frames and frames that are not TagReport, such as a LoginReply, are skipped
        // without being counted.
        if (frame.result != ReaderCodec::ACCEPTED || frame.type != TagReport) continue;
        ++valid;
        if (ids)
            ids->insert(static_cast<std::uint32_t>(frame.payload[1]) << 24 |
                        frame.payload[2] << 16 | frame.payload[3] << 8 | frame.payload[4]);
    }
    return valid;
}

}  // namespace

TEST(FloodTest, SendsTheCountToTheGivenClientAndSaysSo) {
    // The "monitor" here is a socket on the fixed port of its own loopback address.
    std::string monitorAddress = testAddress(SIM_BLOCK, 20);
    FakeReader monitor(monitorAddress);
    ASSERT_TRUE(monitor.bound());
    // The sim uses address 21 and the monitor address 20. Each loopback address has its own
    // READER_PORT, so both can bind it at once.
    SimOptions options = floodOptions(testAddress(SIM_BLOCK, 21), 200);
    // With floodToGiven set, runFlood sends straight to floodTo and returns when done, so it can
    // be called on this thread without waiting for a login.
    options.floodToGiven = true;
    options.floodTo = {net::parseAddress(monitorAddress.c_str()), READER_PORT};
    Log log(nullptr);
    std::atomic<bool> stop{false};
    std::string error;
    FloodResult result = runFlood(options, log, stop, error);
    ASSERT_EQ(result.exitCode, 0) << error;
    EXPECT_EQ(result.reports, 200);
    EXPECT_EQ(result.malformed, 0);
    // At 17 bytes or more per report, 200 reports give at least 3400 bytes.
    EXPECT_GE(result.bytes, 200 * 17);
    // On failure this prints the last logged line, to show what was written instead.
    EXPECT_TRUE(log.contains("flood: sent 200 datagrams (200 reports, 0 malformed)"))
        << log.lines().back();
    // Loopback may drop some under a burst, but what arrives is well-formed and spread over
    // the ten tags.
    std::set<std::uint32_t> ids;
    EXPECT_GT(validReports(monitor, &ids), 0);
    EXPECT_EQ(ids.size(), 10u);
}

TEST(FloodTest, WithoutADestinationItFloodsTheClientThatLoggedIn) {
    std::string simAddress = testAddress(SIM_BLOCK, 22);
    SimOptions options = floodOptions(simAddress, 50);
    Log log(nullptr);
    std::atomic<bool> stop{false};
    FloodResult result{};
    std::string error;
    // Without a destination runFlood blocks until a client logs in, so it runs on its own thread
    // while this thread plays the client.
    std::thread flood([&] { result = runFlood(options, log, stop, error); });
    // However the test ends, the flood thread is stopped and joined.
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } joiner{stop, flood};
    // Waiting for this line keeps the login from being sent before the sim is listening.
    ASSERT_TRUE(eventually([&] { return log.contains("flood: waiting for a login"); }));

    // A client socket that logs in the way the monitor does.
    net::SocketHandle client =
        net::openUdp({net::parseAddress(testAddress(SIM_BLOCK, 23).c_str()), 0});
    ASSERT_NE(client, net::INVALID_SOCKET_HANDLE);
    // A 32-byte login payload with only its first byte set.
    Bytes login(32, 0);
    login[0] = 'a';
    Bytes frame = makeFrame(LoginRequest, login);
    net::sendTo(client, frame.data(), static_cast<int>(frame.size()),
                {net::parseAddress(simAddress.c_str()), READER_PORT});
    ASSERT_TRUE(eventually([&] { return log.contains("flood: sent"); }, 5000));
    // After this join the thread is no longer joinable, so the Joiner skips its own join.
    flood.join();
    EXPECT_EQ(result.exitCode, 0) << error;
    EXPECT_EQ(result.reports, 50);

    std::uint8_t buffer[2048];
    net::Endpoint from;
    // The first datagram must be the LoginReply, which comes before any report.
    int size = net::receiveFromTimeout(client, buffer, sizeof buffer, &from, 2000);
    ASSERT_GT(size, 0);
    ReaderCodec::Received reply = Frame::check(buffer, size);
    ASSERT_EQ(reply.result, ReaderCodec::ACCEPTED);
    EXPECT_EQ(reply.type, LoginReply);
    int reports = 0;
    while ((size = net::receiveFromTimeout(client, buffer, sizeof buffer, &from, 300)) > 0)
        reports += Frame::check(buffer, size).type == TagReport;
    EXPECT_GT(reports, 0);
    net::closeSocket(client);
}

TEST(FloodTest, StoppedWhileWaitingEndsWithoutSending) {
    SimOptions options = floodOptions(testAddress(SIM_BLOCK, 24), 10);
    Log log(nullptr);
    // stop starts true, so runFlood gives up while waiting for a login, returns exit code 1 and
    // sends no reports.
    std::atomic<bool> stop{true};
    std::string error;
    FloodResult result = runFlood(options, log, stop, error);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.reports, 0);
}
