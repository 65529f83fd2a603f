// SerialLink, the settings tool's byte link, with its real reader thread on a real line: the
// test plays the reader's side of the line (see com_pair.h) and the window's side of the link.
#include "settings/serial_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "tests/platform/com_pair.h"

using com_pair::Bytes;

namespace {

class SerialLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string reason;
        if (!line.make(reason)) GTEST_SKIP() << reason;
        link.startReaderThread();
        ASSERT_TRUE(link.openPort(line.nearPath().c_str()));
    }

    void send(const Bytes& bytes) {
        ASSERT_TRUE(line.farEnd.write(bytes.data(), static_cast<int>(bytes.size())));
    }

    Bytes take() {
        std::uint8_t buffer[SerialLink::RECEIVE_CAPACITY];
        std::uint32_t count = link.takeReceived(buffer);
        return Bytes(buffer, buffer + count);
    }

    // Takes, as the window's poll does, until `expected` bytes have come or none came for
    // QUIET_MS.
    Bytes takeUpTo(std::size_t expected) {
        Bytes taken;
        int quietMs = 0;
        while (taken.size() < expected && quietMs < com_pair::QUIET_MS) {
            Bytes more = take();
            taken.insert(taken.end(), more.begin(), more.end());
            quietMs = more.empty() ? quietMs + 10 : 0;
            if (more.empty()) os::sleepMs(10);
        }
        return taken;
    }

    com_pair::ComPair line;
    SerialLink link;
};

}  // namespace

TEST_F(SerialLinkTest, BytesBeyond512BetweenTwoTakesAreDropped) {
    // One burst, or several arrivals, each appended on its own, that together run past the end.
    const std::vector<std::vector<std::size_t>> arrivals = {{600}, {300, 300}, {200, 200, 200}};
    for (const std::vector<std::size_t>& pieces : arrivals) {
        SCOPED_TRACE(testing::PrintToString(pieces));
        ASSERT_TRUE(link.openPort(line.nearPath().c_str()));
        Bytes sent;
        for (std::size_t size : pieces) {
            Bytes piece = com_pair::pattern(sent.size() + size);
            piece.erase(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(sent.size()));
            send(piece);
            sent.insert(sent.end(), piece.begin(), piece.end());
            // Long enough for the reader thread to take the piece before the next one comes.
            os::sleepMs(500);
        }
        // Give the reader thread ample time to read everything; closing waits for it to
        // finish its turn, so whatever it read is in the buffer when the take comes.
        os::sleepMs(500);
        link.closePort();
        EXPECT_EQ(take(), Bytes(sent.begin(), sent.begin() + SerialLink::RECEIVE_CAPACITY));
        EXPECT_EQ(take(), Bytes()) << "the bytes past the end are gone, not kept for later";
    }
}

TEST_F(SerialLinkTest, ClosingWhileTheReaderWaitsLetsItIdleAndReopen) {
    // The close comes at different points of the reader's turn: before it has started its
    // wait, inside it, and after a few idle turns.
    for (int delayMs : {0, 1, 2, 5, 20, 0, 1, 0}) {
        SCOPED_TRACE(delayMs);
        os::sleepMs(delayMs);
        link.closePort();
        EXPECT_FALSE(link.isOpen());
        ASSERT_TRUE(link.openPort(line.nearPath().c_str()));
    }
    link.closePort();

    // Closed, the link reads nothing; opened again, it reads what comes after the open.
    send({'l', 'a', 't', 'e'});
    os::sleepMs(200);
    EXPECT_EQ(take(), Bytes());
    ASSERT_TRUE(link.openPort(line.nearPath().c_str()));
    const Bytes reply = {'Q', 'K', 'N', 'R', 0x00, 0x02};
    send(reply);
    EXPECT_EQ(takeUpTo(reply.size()), reply);
}

TEST_F(SerialLinkTest, BytesFromBeforeACloseAreDiscardedByTheNextOpen) {
    send({0xAA, 0xBB, 0xCC});
    os::sleepMs(300);
    link.closePort();
    ASSERT_TRUE(link.openPort(line.nearPath().c_str()));
    EXPECT_EQ(take(), Bytes());
    const Bytes reply = {'Q', 'K', 'N', 'R', 0x00, 0x04, 0x01, 0xB0, 0x00, 0x00};
    send(reply);
    EXPECT_EQ(takeUpTo(reply.size()), reply) << "the reply starts the buffer";
}

TEST_F(SerialLinkTest, OpeningAndWritingFollowTheLinkState) {
    const Bytes query = {'Q', 'K', 'N', 'R', 0x00, 0x01, 0x01, 0xB0, 0x00, 0x00};
    EXPECT_FALSE(link.openPort(nullptr));
    EXPECT_TRUE(link.isOpen()) << "a null path changes nothing";
    link.writePort(query.data(), static_cast<std::uint32_t>(query.size()));
    EXPECT_EQ(com_pair::readUpTo(line.farEnd, query.size()), query);

    EXPECT_FALSE(link.openPort(com_pair::comPath(line.nearNumber + 2).c_str()));
    EXPECT_FALSE(link.isOpen()) << "the open port was closed before the failed open";
    link.closePort();
    const Bytes stray = {'x'};
    link.writePort(stray.data(), 1);
    ASSERT_TRUE(link.openPort(line.nearPath().c_str()));
    link.writePort(query.data(), static_cast<std::uint32_t>(query.size()));
    EXPECT_EQ(com_pair::readUpTo(line.farEnd, query.size() + 1), query)
        << "nothing written while closed, the query after the open";
}

TEST_F(SerialLinkTest, TakesRacingTheReaderLoseNoByte) {
    // The far end sends a long numbered stream in small pieces while the test takes as fast as
    // it can. Each take must carry on exactly where the one before ended, unless that one was
    // full (then the overflow is dropped, as designed).
    constexpr int STREAM = 30000;
    auto value = [](int i) { return static_cast<std::uint8_t>(i % 251); };
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        Bytes piece;
        for (int i = 0; i < STREAM;) {
            piece.clear();
            for (int k = 0; k < 1 + i % 37 && i < STREAM; ++k, ++i) piece.push_back(value(i));
            if (!line.farEnd.write(piece.data(), static_cast<int>(piece.size()))) break;
            if (i % 5 == 0) std::this_thread::yield();
        }
        sent = true;
    });
    int received = 0;
    int takes = 0;
    bool anyFull = false;
    int expected =
        -1;  // the value the next byte must have; -1 before the first and after a full take
    int quietMs = 0;
    while (!sent || quietMs < com_pair::QUIET_MS) {
        Bytes bytes = take();
        if (bytes.empty()) {
            if (sent) {
                os::sleepMs(1);
                ++quietMs;
            }
            continue;
        }
        quietMs = 0;
        ++takes;
        for (std::uint8_t byte : bytes) {
            if (expected >= 0 && byte != expected) {
                FAIL() << "take " << takes << " broke the stream after " << received
                       << " bytes: " << int(byte) << " instead of " << expected;
            }
            expected = (byte + 1) % 251;
        }
        received += static_cast<int>(bytes.size());
        if (bytes.size() == SerialLink::RECEIVE_CAPACITY) {
            expected = -1;
            anyFull = true;
        }
    }
    sender.join();
    EXPECT_GT(takes, 1);
    if (!anyFull) {
        EXPECT_EQ(received, STREAM) << "no take overflowed, so every byte came";
    }
}

TEST(SerialLinkPollTest, EveryTenthTickCountedFromTheLastReset) {
    SerialLink link;
    for (int ticksBeforeReset : {0, 3, 9, 10, 25}) {
        SCOPED_TRACE(ticksBeforeReset);
        for (int i = 0; i < ticksBeforeReset; ++i) link.pollTick();
        link.resetPoll();
        for (int tick = 1; tick <= 30; ++tick)
            EXPECT_EQ(link.pollTick(), tick % 10 == 0) << "tick " << tick;
    }
}
