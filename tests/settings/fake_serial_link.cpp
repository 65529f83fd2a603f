#include "tests/settings/fake_serial_link.h"

#include <algorithm>
#include <cstring>

#include "settings/serial_link.h"

namespace {

struct FakeState {
    std::uint32_t portMask = 0;
    bool failOpens = false;
    bool open = false;
    bool readerStarted = false;
    int openAttempts = 0;
    std::uint32_t pollCounter = 0;
    std::string openedPath;
    fakeLink::Bytes received;
    std::vector<fakeLink::Bytes> writes;
};

FakeState fake;

}  // namespace

namespace fakeLink {

void reset(std::uint32_t portMask) {
    fake = FakeState{};
    fake.portMask = portMask;
}

void failOpens(bool fail) {
    fake.failOpens = fail;
}

void receive(const Bytes& bytes) {
    for (std::uint8_t byte : bytes)
        if (fake.received.size() < SerialLink::RECEIVE_CAPACITY) fake.received.push_back(byte);
}

const std::vector<Bytes>& writes() {
    return fake.writes;
}

void forgetWrites() {
    fake.writes.clear();
}

const std::string& openedPath() {
    return fake.openedPath;
}

int openAttempts() {
    return fake.openAttempts;
}

bool readerThreadStarted() {
    return fake.readerStarted;
}

}  // namespace fakeLink

namespace SerialLink {

std::uint32_t enumerateComPorts() {
    return fake.portMask;
}

bool openPort(const char* path) {
    if (!path) return false;
    ++fake.openAttempts;
    fake.open = false;
    if (fake.failOpens) return false;
    fake.open = true;
    fake.openedPath = path;
    fake.received.clear();
    return true;
}

void writePort(const std::uint8_t* bytes, std::uint32_t length) {
    if (fake.open) fake.writes.emplace_back(bytes, bytes + length);
}

void closePort() {
    fake.open = false;
}

bool isOpen() {
    return fake.open;
}

void startReaderThread() {
    fake.readerStarted = true;
}

std::uint32_t takeReceived(std::uint8_t out[RECEIVE_CAPACITY]) {
    auto count = static_cast<std::uint32_t>(fake.received.size());
    std::copy(fake.received.begin(), fake.received.end(), out);
    // Whatever lies past the received bytes is not part of the frame: make a read of it
    // show up in what the window displays.
    std::memset(out + count, 'X', RECEIVE_CAPACITY - count);
    fake.received.clear();
    return count;
}

void resetPoll() {
    fake.pollCounter = 0;
}

bool pollTick() {
    if (++fake.pollCounter < POLL_TICKS) return false;
    fake.pollCounter = 0;
    return true;
}

}  // namespace SerialLink
