/*
 * Test helpers that build protocol frames and tag report payloads, and a fake reader bound to the
 * reader port at a given address. The reader learns the monitor's address from the sender of the
 * last datagram it received. For that reason, send() and sendFrame() need a successful receive()
 * first; until then, replies go to a zero endpoint.
 */
#include "tests/support/fake_reader.h"

#include "protocol/frame.h"
#include "protocol/reader_connection.h"

Bytes makeFrame(std::uint8_t type, const Bytes& payload, std::uint8_t flags) {
    // Sized for the header plus the payload. The header records the payload size, and the checksum
    // is written last, once the header and payload are in place.
    Bytes frame(FRAME_HEADER_SIZE + payload.size());
    Frame::writeHeader(frame.data(), flags, type, static_cast<int>(payload.size()));
    std::copy(payload.begin(), payload.end(), frame.begin() + FRAME_HEADER_SIZE);
    Frame::writeChecksum(frame.data());
    return frame;
}

Bytes tagReportPayload(int station, std::uint32_t tagId, std::uint8_t state, const Bytes& extra,
                       std::int8_t rssi) {
    // Seven fixed bytes: station, four tag id bytes, state and RSSI, plus the extra bytes between
    // state and RSSI.
    Bytes payload(7 + extra.size());
    payload[0] = static_cast<std::uint8_t>(station);
    // Most significant byte first: tag id 0x01020304 becomes 01 02 03 04 at offsets 1 to 4.
    for (int k = 0; k < 4; ++k) payload[1 + k] = static_cast<std::uint8_t>(tagId >> (24 - 8 * k));
    payload[5] = state;
    std::copy(extra.begin(), extra.end(), payload.begin() + 6);
    payload.back() = static_cast<std::uint8_t>(rssi);
    return payload;
}

FakeReader::FakeReader(const std::string& address) {
    net::startup();
    socket_ = net::openUdp({net::parseAddress(address.c_str()), READER_PORT});
}

FakeReader::~FakeReader() {
    net::closeSocket(socket_);
}

Bytes FakeReader::receive(int timeoutMs) {
    // A datagram longer than 2048 bytes is cut to fit this buffer.
    Bytes buffer(2048);
    net::Endpoint from;
    int size = net::receiveFromTimeout(socket_, buffer.data(), static_cast<int>(buffer.size()),
                                       &from, timeoutMs);
    // On a timeout or error, the remembered monitor address is kept. A zero-length datagram also
    // returns empty, which ends drain().
    if (size < 0) return {};
    monitor_ = from;
    buffer.resize(static_cast<size_t>(size));
    return buffer;
}

std::vector<Bytes> FakeReader::drain(int quietMs) {
    std::vector<Bytes> all;
    for (Bytes next = receive(quietMs); !next.empty(); next = receive(quietMs)) all.push_back(next);
    return all;
}

void FakeReader::send(const Bytes& datagram) {
    net::sendTo(socket_, datagram.data(), static_cast<int>(datagram.size()), monitor_);
}
