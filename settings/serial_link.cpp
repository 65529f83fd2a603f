#include "settings/serial_link.h"

#include <cstring>

#include "platform/lock.h"
#include "platform/serial.h"
#include "platform/thread.h"

namespace SerialLink {
namespace {

// The reader thread may still be inside the port when the process ends, so the port is never
// destroyed; the lock is made ready on first use, whichever thread comes first.
serial::Port& port() {
    static serial::Port* const instance = new serial::Port;
    return *instance;
}

struct ReadyLock {
    os::Lock lock;
    ReadyLock() { lock.init(); }
};

os::Lock& linkLock() {
    static ReadyLock instance;
    return instance.lock;
}

// Guarded by linkLock(): the receive buffer and count, whether the reader thread may begin a
// port operation, and whether it is inside one. The user-interface thread closes the port only
// once the reader is out, so no handle is ever closed under a wait or a read.
std::uint8_t receiveBuffer[RECEIVE_CAPACITY];
std::uint32_t receiveCount = 0;
bool portUsable = false;
bool readerInPort = false;

// The reader thread's own.
std::uint8_t readBuffer[2 * READ_CHUNK];

// The user-interface thread's own.
std::uint32_t pollCounter = 0;
bool readerStarted = false;

bool enterPort() {
    os::LockGuard guard(linkLock());
    readerInPort = portUsable;
    return readerInPort;
}

// Bytes past the buffer's end since the last take are dropped: no frame is that long, and a
// poll takes the buffer ten times a second.
void leavePort(const std::uint8_t* bytes, std::uint32_t count) {
    os::LockGuard guard(linkLock());
    std::uint32_t room = RECEIVE_CAPACITY - receiveCount;
    if (count > room) count = room;
    std::memcpy(receiveBuffer + receiveCount, bytes, count);
    receiveCount += count;
    readerInPort = false;
}

bool readerBusy() {
    os::LockGuard guard(linkLock());
    return readerInPort;
}

// The link is process-wide state, so the thread needs no context of its own.
void serialReaderThread(void*) {
    for (;;) {
        if (!enterPort()) {
            os::sleepMs(1);
            continue;
        }
        int got = port().read(readBuffer, static_cast<int>(READ_CHUNK), serial::WAIT_FOREVER);
        leavePort(readBuffer, got > 0 ? static_cast<std::uint32_t>(got) : 0);
        if (got < 0) os::sleepMs(1);
    }
}

}  // namespace

std::uint32_t enumerateComPorts() {
    return serial::enumeratePorts();
}

bool openPort(const char* path) {
    if (!path) return false;
    closePort();
    if (!port().open(path)) return false;
    os::LockGuard guard(linkLock());
    receiveCount = 0;
    portUsable = true;
    return true;
}

void writePort(const std::uint8_t* bytes, std::uint32_t length) {
    if (!port().isOpen() || (!bytes && length > 0)) return;
    port().write(bytes, static_cast<int>(length));
}

void closePort() {
    if (!port().isOpen()) return;
    {
        os::LockGuard guard(linkLock());
        portUsable = false;
    }
    // The wake-up holds until the close, so it reaches the reader whether it is waiting already
    // or about to.
    port().interrupt();
    while (readerBusy()) os::sleepMs(1);
    port().close();
}

bool isOpen() {
    return port().isOpen();
}

void startReaderThread() {
    if (readerStarted) return;
    linkLock();
    readerStarted = os::startThread(serialReaderThread, nullptr).handle != nullptr;
}

std::uint32_t takeReceived(std::uint8_t out[RECEIVE_CAPACITY]) {
    os::LockGuard guard(linkLock());
    std::uint32_t count = receiveCount;
    std::memcpy(out, receiveBuffer, count);
    receiveCount = 0;
    return count;
}

void resetPoll() {
    pollCounter = 0;
}

bool pollTick() {
    if (++pollCounter < POLL_TICKS) return false;
    pollCounter = 0;
    return true;
}

}  // namespace SerialLink
