// A scripted reader for tests: a UDP socket on the reader's port at <address> that records what
// the monitor sends and answers with whatever frames a test hands it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net.h"
#include "tests/support/eventually.h"
#include "tests/support/test_addresses.h"

using Bytes = std::vector<std::uint8_t>;

// A whole frame with a correct header and checksum, encoded by the protocol's codec.
Bytes makeFrame(std::uint8_t type, const Bytes& payload, std::uint8_t flags = 0);
// A tag report payload: station, tag id, state, the extra bytes (at most seven, however many
// the state announces), RSSI last.
Bytes tagReportPayload(int station, std::uint32_t tagId, std::uint8_t state, const Bytes& extra,
                       std::int8_t rssi);

class FakeReader {
  public:
    explicit FakeReader(const std::string& address);
    ~FakeReader();
    FakeReader(const FakeReader&) = delete;
    FakeReader& operator=(const FakeReader&) = delete;

    bool bound() const { return socket_ != net::INVALID_SOCKET_HANDLE; }

    // Next datagram from the monitor, or an empty vector after `timeoutMs`. Remembers the
    // sender as the monitor's address for send().
    Bytes receive(int timeoutMs = 2000);
    // Every datagram that arrives within `quietMs` of the previous one.
    std::vector<Bytes> drain(int quietMs = 150);

    // Where the monitor's last datagram came from: where send() goes.
    net::Endpoint monitor() const { return monitor_; }

    void send(const Bytes& datagram);
    void sendFrame(std::uint8_t type, const Bytes& payload) { send(makeFrame(type, payload)); }

  private:
    net::SocketHandle socket_;
    net::Endpoint monitor_{};
};
