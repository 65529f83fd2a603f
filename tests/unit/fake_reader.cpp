#include "tests/unit/fake_reader.h"

#include "protocol/reader_codec.h"

#ifndef TEST_NET_OCTET
// The second octet defaults to 1 unless the build defines TEST_NET_OCTET.
#define TEST_NET_OCTET 1
#endif

std::string testAddress(int block, int host) {
    return "127." + std::to_string(TEST_NET_OCTET) + "." + std::to_string(block) + "." +
           std::to_string(host);
}

Bytes makeFrame(std::uint8_t type, const Bytes& payload, std::uint8_t flags) {
    // The buffer is sized for the header plus payload, then trimmed to the size encodeFrame
    // returns.
    Bytes frame(FRAME_HEADER_SIZE + payload.size());
    int size =
        ReaderCodec::encodeFrame(flags, type, payload.data(), static_cast<int>(payload.size()),
                                 frame.data(), static_cast<int>(frame.size()));
    frame.resize(static_cast<size_t>(size));
    return frame;
}

Bytes tagReportPayload(int station, std::uint32_t tagId, std::uint8_t state, const Bytes& extra,
                       std::int8_t rssi) {
    ReaderCodec::TagReportFields report{
        tagId, station, state, rssi, extra.data(), static_cast<std::int32_t>(extra.size())};
    std::uint8_t frame[REPORT_FRAME_MAX];
    int size = ReaderCodec::encodeTagReport(report, frame);
    // If the encoder rejects the report, the payload comes back empty.
    if (size == 0) return {};
    // The header is stripped so callers can pass the result to sendFrame as a payload.
    return Bytes(frame + FRAME_HEADER_SIZE, frame + size);
}

FakeReader::FakeReader(const std::string& address) {
    net::startup();
    socket_ = net::openUdp({net::parseAddress(address.c_str()), READER_PORT});
}

FakeReader::~FakeReader() {
    net::closeSocket(socket_);
}

Bytes FakeReader::receive(int timeoutMs) {
    Bytes buffer(2048);
    net::Endpoint from;
    int size = net::receiveFromTimeout(socket_, buffer.data(), static_cast<int>(buffer.size()),
                                       &from, timeoutMs);
    // On a timeout or error an empty result comes back and monitor_ stays as it was.
    if (size < 0) return {};
    monitor_ = from;
    buffer.resize(static_cast<size_t>(size));
    return buffer;
}

std::vector<Bytes> FakeReader::drain(int quietMs) {
    std::vector<Bytes> all;
    // Keeps collecting until one wait of quietMs passes with nothing received.
    for (Bytes next = receive(quietMs); !next.empty(); next = receive(quietMs)) all.push_back(next);
    return all;
}

void FakeReader::send(const Bytes& datagram) {
    net::sendTo(socket_, datagram.data(), static_cast<int>(datagram.size()), monitor_);
}
