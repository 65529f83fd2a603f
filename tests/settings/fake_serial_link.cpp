#include "tests/settings/fake_serial_link.h"

#include <algorithm>
#include <cstring>

void FakeSerialLink::reset(std::uint32_t portMask) {
    *this = FakeSerialLink{};
    portMask_ = portMask;
}

void FakeSerialLink::receive(const Bytes& bytes) {
    for (std::uint8_t byte : bytes)
        if (received_.size() < RECEIVE_CAPACITY) received_.push_back(byte);
}

bool FakeSerialLink::openPort(const char* path) {
    if (!path) return false;
    ++openAttempts_;
    open_ = false;
    if (failOpens_) return false;
    open_ = true;
    openedPath_ = path;
    received_.clear();
    return true;
}

void FakeSerialLink::writePort(const std::uint8_t* bytes, std::uint32_t length) {
    if (open_) writes_.emplace_back(bytes, bytes + length);
}

std::uint32_t FakeSerialLink::takeReceived(std::uint8_t out[RECEIVE_CAPACITY]) {
    auto count = static_cast<std::uint32_t>(received_.size());
    std::copy(received_.begin(), received_.end(), out);
    // Whatever lies past the received bytes is not part of the frame: make a read of it
    // show up in what the window displays.
    std::memset(out + count, 'X', RECEIVE_CAPACITY - count);
    received_.clear();
    return count;
}
