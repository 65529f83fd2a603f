// What the reader connection relies on from the socket layer, whichever half serves it: an
// oversize datagram is consumed whole and never handed out in part, an interrupt wakes a
// receive blocked in another thread, and a receive with a time limit gives up on a quiet
// socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "platform/net.h"
#include "platform/thread.h"
#include "tests/support/eventually.h"
#include "tests/support/test_addresses.h"

namespace {

constexpr int CAPACITY = 1024;
// Long enough for any machine to deliver a loopback datagram; never reached when all is well.
constexpr int DELIVERY_MS = 5000;

class NetContract : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { net::startup(); }

    void SetUp() override {
        std::uint32_t address = net::parseAddress(testAddress(PLATFORM_BLOCK, 1).c_str());
        receiver = net::openUdp({address, 0});
        sender = net::openUdp({address, 0});
        ASSERT_NE(receiver, net::INVALID_SOCKET_HANDLE);
        ASSERT_NE(sender, net::INVALID_SOCKET_HANDLE);
        receiverEnd = {address, net::localPort(receiver)};
        ASSERT_NE(receiverEnd.port, 0);
    }

    void TearDown() override {
        net::closeSocket(sender);
        net::closeSocket(receiver);
    }

    void send(int size, std::uint8_t fill) {
        std::vector<std::uint8_t> bytes(static_cast<size_t>(size), fill);
        ASSERT_EQ(net::sendTo(sender, bytes.data(), size, receiverEnd), size);
    }

    net::SocketHandle receiver = net::INVALID_SOCKET_HANDLE;
    net::SocketHandle sender = net::INVALID_SOCKET_HANDLE;
    net::Endpoint receiverEnd;
};

// A receive that another thread makes, so the test can see whether it returns. It lives on
// the heap: a thread that never returns keeps it, and the test goes on with a failure.
struct BlockedReceive {
    net::SocketHandle socket;
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    std::atomic<int> result{0};
    os::Thread thread;

    static void run(void* context) {
        auto* self = static_cast<BlockedReceive*>(context);
        std::uint8_t buffer[CAPACITY];
        self->entered = true;
        self->result = net::receiveFrom(self->socket, buffer, CAPACITY, nullptr);
        self->returned = true;
    }

    static std::unique_ptr<BlockedReceive> start(net::SocketHandle socket) {
        auto blocked = std::make_unique<BlockedReceive>();
        blocked->socket = socket;
        blocked->thread = os::startThread(run, blocked.get());
        if (!blocked->thread.handle) return nullptr;
        eventually([&] { return blocked->entered.load(); });
        // Give it the chance to block; if it has not yet, the promise covers later receives.
        os::sleepMs(100);
        return blocked;
    }

    // The receive's result, or 1 (no receive returns it here) if it is still blocked.
    static int finish(std::unique_ptr<BlockedReceive> blocked) {
        if (!eventually([&] { return blocked->returned.load(); }, DELIVERY_MS)) {
            blocked.release();
            return 1;
        }
        os::joinThread(blocked->thread);
        return blocked->result.load();
    }
};

TEST_F(NetContract, DatagramsAreReceivedWholeOrNotAtAll) {
    struct Case {
        int size;
        int received;  // what the receive returns
    };
    const Case cases[] = {
        {1, 1},
        {0, 0},                // an empty datagram is a datagram, not an error
        {CAPACITY, CAPACITY},  // exactly fills the buffer
        {CAPACITY + 1, -1},    // too long: dropped whole
        {4000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("datagram of " + std::to_string(c.size) + " bytes");
        ASSERT_NO_FATAL_FAILURE(send(c.size, 0xA5));
        ASSERT_NO_FATAL_FAILURE(send(3, 0x5A));  // what follows must arrive intact

        std::vector<std::uint8_t> buffer(CAPACITY + 8, 0);
        net::Endpoint from;
        EXPECT_EQ(net::receiveFromTimeout(receiver, buffer.data(), CAPACITY, &from, DELIVERY_MS),
                  c.received);
        if (c.received > 0) {
            EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + c.received),
                      std::vector<std::uint8_t>(static_cast<size_t>(c.received), 0xA5));
            EXPECT_EQ(buffer[CAPACITY], 0) << "written past the capacity";
            EXPECT_EQ(from.port, net::localPort(sender)) << "the sender, to answer";
        }
        std::fill(buffer.begin(), buffer.end(), 0);
        ASSERT_EQ(net::receiveFromTimeout(receiver, buffer.data(), CAPACITY, &from, DELIVERY_MS), 3)
            << "no part of the datagram before may be left behind";
        EXPECT_EQ(buffer[0], 0x5A);
    }
}

TEST_F(NetContract, InterruptWakesABlockedReceiveAndEveryLaterOne) {
    auto blocked = BlockedReceive::start(receiver);
    ASSERT_NE(blocked, nullptr);
    net::interruptSocket(receiver);
    EXPECT_EQ(BlockedReceive::finish(std::move(blocked)), -1) << "1: the receive stayed blocked";

    auto later = BlockedReceive::start(receiver);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(BlockedReceive::finish(std::move(later)), -1) << "1: the receive stayed blocked";
    std::uint8_t buffer[CAPACITY];
    EXPECT_EQ(net::receiveFromTimeout(receiver, buffer, CAPACITY, nullptr, DELIVERY_MS), -1);

    net::releaseSocket(receiver);
    receiver = net::INVALID_SOCKET_HANDLE;
}

TEST_F(NetContract, TimedReceiveGivesUpOnAQuietSocketAndStillDelivers) {
    std::uint8_t buffer[CAPACITY];
    EXPECT_EQ(net::receiveFromTimeout(receiver, buffer, CAPACITY, nullptr, 50), -2);
    ASSERT_NO_FATAL_FAILURE(send(7, 1));
    EXPECT_EQ(net::receiveFromTimeout(receiver, buffer, CAPACITY, nullptr, DELIVERY_MS), 7);
    EXPECT_EQ(net::receiveFromTimeout(receiver, buffer, CAPACITY, nullptr, 50), -2);
}

}  // namespace
