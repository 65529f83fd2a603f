#include "settings/serial_link.h"

#include <cstring>

SerialLink::SerialLink() {
    lock_.init();
}

SerialLink::~SerialLink() {
    closePort();
    quitting_.store(true);
    os::joinThread(readerThread_);
}

bool SerialLink::enterPort() {
    os::LockGuard guard(lock_);
    readerInPort_ = portUsable_;
    return readerInPort_;
}

// Bytes past the buffer's end since the last take are dropped: no frame is that long, and a
// poll takes the buffer ten times a second.
void SerialLink::leavePort(const std::uint8_t* bytes, std::uint32_t count) {
    os::LockGuard guard(lock_);
    std::uint32_t room = RECEIVE_CAPACITY - receiveCount_;
    if (count > room) count = room;
    std::memcpy(receiveBuffer_ + receiveCount_, bytes, count);
    receiveCount_ += count;
    readerInPort_ = false;
}

bool SerialLink::readerBusy() {
    os::LockGuard guard(lock_);
    return readerInPort_;
}

// The thread's context is the link it reads for.
void SerialLink::runReaderThread(void* context) {
    static_cast<SerialLink*>(context)->readLoop();
}

void SerialLink::readLoop() {
    while (!quitting_.load()) {
        if (!enterPort()) {
            os::sleepMs(1);
            continue;
        }
        int got = port_.read(readBuffer_, static_cast<int>(READ_CHUNK), serial::WAIT_FOREVER);
        leavePort(readBuffer_, got > 0 ? static_cast<std::uint32_t>(got) : 0);
        if (got < 0) os::sleepMs(1);
    }
}

std::uint32_t SerialLink::enumerateComPorts() {
    return serial::enumeratePorts();
}

bool SerialLink::openPort(const char* path) {
    if (!path) return false;
    closePort();
    if (!port_.open(path)) return false;
    os::LockGuard guard(lock_);
    receiveCount_ = 0;
    portUsable_ = true;
    return true;
}

void SerialLink::writePort(const std::uint8_t* bytes, std::uint32_t length) {
    if (!port_.isOpen() || (!bytes && length > 0)) return;
    port_.write(bytes, static_cast<int>(length));
}

void SerialLink::closePort() {
    if (!port_.isOpen()) return;
    {
        os::LockGuard guard(lock_);
        portUsable_ = false;
    }
    // The wake-up holds until the close, so it reaches the reader whether it is waiting already
    // or about to.
    port_.interrupt();
    while (readerBusy()) os::sleepMs(1);
    port_.close();
}

bool SerialLink::isOpen() {
    return port_.isOpen();
}

void SerialLink::startReaderThread() {
    if (readerThread_.handle) return;
    readerThread_ = os::startThread(runReaderThread, this);
}

std::uint32_t SerialLink::takeReceived(std::uint8_t out[RECEIVE_CAPACITY]) {
    os::LockGuard guard(lock_);
    std::uint32_t count = receiveCount_;
    std::memcpy(out, receiveBuffer_, count);
    receiveCount_ = 0;
    return count;
}
