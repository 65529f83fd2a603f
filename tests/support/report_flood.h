// A sender thread that floods the monitor with tag reports, for the stress tests. It cycles
// through FLOOD_KEYS (tag id, station) keys in a scattered order, and every report of one key
// carries the same seven extra bytes (floodExtraByte), so a row put together from two records
// shows.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "tests/support/fake_reader.h"

constexpr int FLOOD_KEYS = 400;  // more than a page, fewer than either capacity

std::uint8_t floodExtraByte(std::uint32_t tagId, int station, int k);

class ReportFlood {
  public:
    // Reports go to `address` (host order) at the port of the last aimAt, with a pause of a
    // millisecond after every `burst` reports.
    ReportFlood(std::uint32_t address, int burst);
    ~ReportFlood();
    ReportFlood(const ReportFlood&) = delete;
    ReportFlood& operator=(const ReportFlood&) = delete;

    // 0 holds the flood back.
    void aimAt(std::uint16_t port) { port_ = port; }

  private:
    void run();

    std::uint32_t address_;
    int burst_;
    std::vector<Bytes> frames_;
    net::SocketHandle socket_;
    std::atomic<std::uint16_t> port_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
