// The serial port's contract, the same on both halves: natively over a pseudo-terminal, under
// Wine over two COM ports joined by a null-modem line (see com_pair.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/thread.h"
#include "tests/platform/com_pair.h"

using com_pair::Bytes;
using com_pair::comPath;
using com_pair::readUpTo;

namespace {

// Fixture that builds a ComPair for each test and opens its near end, skipping the test when no
// pair can be made. farEnd is the pair's own port.
class SerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string reason;
        if (!line.make(reason)) GTEST_SKIP() << reason;
        ASSERT_TRUE(nearEnd.open(line.nearPath().c_str())) << nearEnd.errorText();
    }

    // Mask bit for a 1-based port number: COM1 is bit 0, and COM3 is 1u << 2 = 4.
    std::uint32_t bit(int number) { return 1u << (number - 1); }

    com_pair::ComPair line;
    serial::Port nearEnd;
    // It is declared after line, so it binds to the port that line already holds.
    serial::Port& farEnd = line.farEnd;
};

}  // namespace

TEST_F(SerialPortTest, EveryByteValueCrossesUnchangedBothWays) {
    // All 256 values are sent, so a line that translated CR or LF, stripped the top bit or acted
    // on flow-control characters would show a changed byte.
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    struct Direction {
        const char* name;
        serial::Port& from;
        serial::Port& to;
    } directions[] = {{"near to far", nearEnd, farEnd}, {"far to near", farEnd, nearEnd}};
    for (Direction& direction : directions) {
        SCOPED_TRACE(direction.name);
        ASSERT_TRUE(direction.from.write(all.data(), static_cast<int>(all.size())));
        EXPECT_EQ(readUpTo(direction.to, all.size()), all);
    }
}

TEST_F(SerialPortTest, AnOpenedLineIs115200EightNoneOneRawWithoutFlowControl) {
    // The line was left otherwise by an earlier user; opening it sets it right.
    nearEnd.close();
    // The near end is closed first so the port can be spoiled. The asserts make sure the spoiling
    // took; otherwise the open below would prove nothing.
    com_pair::LineSettings spoiled = line.spoilNearLine();
    // (A pseudo-terminal keeps 8 data bits and no parity whatever it is told.)
    ASSERT_EQ(spoiled.baud, 9600) << "the line did not take other settings: "
                                  << com_pair::describe(spoiled);
    ASSERT_EQ(spoiled.stopBits, 2) << com_pair::describe(spoiled);
    ASSERT_TRUE(nearEnd.open(line.nearPath().c_str())) << nearEnd.errorText();
    // This reads the settings through the opened port's own handle, after open has set them.
    com_pair::LineSettings opened = com_pair::lineSettings(nearEnd);
    SCOPED_TRACE(com_pair::describe(opened));
    EXPECT_EQ(opened.baud, 115200);
    EXPECT_EQ(opened.dataBits, 8);
    EXPECT_EQ(opened.parity, 'N');
    EXPECT_EQ(opened.stopBits, 1);
    EXPECT_FALSE(opened.hardwareFlow);
    EXPECT_FALSE(opened.softwareFlow);
    EXPECT_TRUE(opened.raw);
    EXPECT_TRUE(opened.readsAtOnce);
}

TEST_F(SerialPortTest, ABurstLongerThanOneReadArrivesWithoutFurtherBytes) {
    // 1500 bytes is more than the 1024-byte reads below, so the burst needs at least two reads.
    Bytes burst = com_pair::pattern(1500);
    ASSERT_TRUE(farEnd.write(burst.data(), static_cast<int>(burst.size())));
    // Let the whole burst queue up before the first read, so that the second read finds the
    // rest already waiting: it must take it without a new arrival to wake it.
    os::sleepMs(300);
    EXPECT_EQ(readUpTo(nearEnd, burst.size(), 1024), burst);
}

TEST_F(SerialPortTest, ReadsAndWritesSayWhatHappened) {
    std::uint8_t buffer[16] = {};
    // The test fixes both values: 0 for a timed read that finds nothing, and -1 once the port is
    // closed.
    EXPECT_EQ(nearEnd.read(buffer, sizeof buffer, 50), 0) << "nothing arrived";
    nearEnd.close();
    EXPECT_EQ(nearEnd.read(buffer, sizeof buffer, 50), -1) << "no line";
    EXPECT_FALSE(nearEnd.write(buffer, sizeof buffer)) << "no line";
}

TEST_F(SerialPortTest, InterruptEndsAReadWaitingForEverAndEachOneAfter) {
    std::atomic<bool> reading{false};
    int result = 1;
    std::thread reader([&] {
        std::uint8_t buffer[64];
        reading = true;
        result = nearEnd.read(buffer, sizeof buffer, serial::WAIT_FOREVER);
    });
    while (!reading) std::this_thread::yield();
    // Waiting for the thread to start, and then 20 ms more, gives the read time to block before
    // the interrupt comes.
    os::sleepMs(20);
    nearEnd.interrupt();
    reader.join();
    // Either zero or a negative result is accepted as the interrupt's answer.
    EXPECT_LE(result, 0);
    std::uint8_t buffer[64];
    // The interrupt persists, so this read also returns at once; if it did not, the test would
    // hang here.
    EXPECT_LE(nearEnd.read(buffer, sizeof buffer, serial::WAIT_FOREVER), 0);

    // Closed and opened again, the line carries bytes as before.
    nearEnd.close();
    // Closing and opening again leaves the interrupt behind.
    ASSERT_TRUE(nearEnd.open(line.nearPath().c_str())) << nearEnd.errorText();
    const Bytes hello = {'h', 'i', 0x00, 0xFF};
    ASSERT_TRUE(farEnd.write(hello.data(), static_cast<int>(hello.size())));
    EXPECT_EQ(readUpTo(nearEnd, hello.size()), hello);
}

TEST_F(SerialPortTest, AWriteTheFarEndDoesNotTakeIsGivenUp) {
    // 1 MiB with no reader at the far end fills the line, so the write must give up and return
    // false rather than block.
    Bytes flood = com_pair::pattern(1 << 20);
    EXPECT_FALSE(nearEnd.write(flood.data(), static_cast<int>(flood.size())));

    // What crossed is the flood's beginning, and the line still carries a later write.
    Bytes received;
    // The drain has to return with fewer than flood.size() bytes, which the checks below expect.
    std::thread drain([&] { received = readUpTo(farEnd, flood.size(), 4096); });
    const Bytes end = {'e', 'n', 'd'};
    bool endWritten = nearEnd.write(end.data(), static_cast<int>(end.size()));
    drain.join();
    EXPECT_TRUE(endWritten);
    ASSERT_GE(received.size(), end.size());
    // "end" must be the last three bytes, and everything before it must be an unbroken prefix of
    // the flood.
    EXPECT_TRUE(std::equal(end.begin(), end.end(), received.end() - 3));
    std::size_t crossed = received.size() - end.size();
    EXPECT_LT(crossed, flood.size());
    EXPECT_TRUE(
        std::equal(received.begin(), received.begin() + static_cast<long>(crossed), flood.begin()));
}

TEST_F(SerialPortTest, APortHasOneHolderAtATime) {
    // Where a second open succeeds, this test cannot hold.
    if (!com_pair::opensAreExclusive()) GTEST_SKIP() << "this system opens a port twice";
    serial::Port second;
    EXPECT_FALSE(second.open(line.nearPath().c_str()));
    // The error text has to name the path as "cannot open <path>".
    EXPECT_NE(std::string(second.errorText()).find("cannot open " + line.nearPath()),
              std::string::npos)
        << second.errorText();
    nearEnd.close();
    // The same Port object opens once the holder closes, so a failed open leaves it usable.
    EXPECT_TRUE(second.open(line.nearPath().c_str())) << second.errorText();
}

TEST_F(SerialPortTest, EnumerationListsThePortsThatCanBeOpened) {
    // Only these two bits are looked at, so other ports on the machine do not matter.
    const int missing = line.nearNumber + 2;
    const std::uint32_t watched = bit(line.nearNumber) | bit(missing);
    nearEnd.close();
    EXPECT_EQ(serial::enumeratePorts() & watched, bit(line.nearNumber))
        << "COM" << line.nearNumber << " is there, COM" << missing << " is not";
    serial::Port absent;
    EXPECT_FALSE(absent.open(comPath(missing).c_str()));
    EXPECT_NE(std::string(absent.errorText()).find("cannot open " + comPath(missing)),
              std::string::npos)
        << absent.errorText();

    // A held port is left out of the list only where opens are exclusive.
    if (!com_pair::opensAreExclusive()) GTEST_SKIP() << "this system opens a port twice";
    ASSERT_TRUE(nearEnd.open(line.nearPath().c_str()));
    EXPECT_EQ(serial::enumeratePorts() & watched, 0u) << "a port held open is left out";
}
