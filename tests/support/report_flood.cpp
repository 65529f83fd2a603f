/*
 * Floods the monitor with tag report frames from a background thread. Each of the FLOOD_KEYS
 * frames is built once in the constructor from a key that fixes its tag, station, state, extra
 * bytes and RSSI. The thread sends them in a strided order and pauses 1 ms after every burst of
 * sends. It sends nothing until a nonzero port is stored in port_. The destructor sets stop_ and
 * joins the thread before closing the socket.
 */
#include "tests/support/report_flood.h"

#include "platform/thread.h"
#include "protocol/frame.h"
#include "tags/tag_table.h"

namespace {

constexpr int STATIONS_PER_TAG = 4;

// Four consecutive keys share one tag: keys 0 to 3 are tag 1000 and keys 4 to 7 are tag 1001.
std::uint32_t keyTagId(int key) {
    return 1000u + static_cast<std::uint32_t>(key / STATIONS_PER_TAG);
}
// Stations cycle through 0, 8, 16 and 24; key 5 is station 8.
int keyStation(int key) {
    return key % STATIONS_PER_TAG * 8;
}

}  // namespace

// Derived from tag, station and index so a test can recompute the expected bytes. Tag 1000 at
// station 8, byte 0: 7000 + 104 = 7104, which truncates to 192.
std::uint8_t floodExtraByte(std::uint32_t tagId, int station, int k) {
    return static_cast<std::uint8_t>(tagId * 7u + static_cast<std::uint32_t>(station) * 13u +
                                     static_cast<std::uint32_t>(k));
}

ReportFlood::ReportFlood(std::uint32_t address, int burst) : address_(address), burst_(burst) {
    for (int key = 0; key < FLOOD_KEYS; ++key) {
        Bytes extra;
        for (int k = 0; k < TAG_EXTRA_MAX; ++k)
            extra.push_back(floodExtraByte(keyTagId(key), keyStation(key), k));
        // Odd keys set the low bit of the state. RSSI runs from -40 down to -89 as key % 50 grows.
        std::uint8_t state = static_cast<std::uint8_t>(0xE0 | (key & 1));
        frames_.push_back(
            makeFrame(TagReport, tagReportPayload(keyStation(key), keyTagId(key), state, extra,
                                                  static_cast<std::int8_t>(-40 - key % 50))));
    }
    net::startup();
    // Bound to any local address and port, used only for sending.
    socket_ = net::openUdp({0, 0});
    thread_ = std::thread([this] { run(); });
}

ReportFlood::~ReportFlood() {
    stop_ = true;
    thread_.join();
    net::closeSocket(socket_);
}

void ReportFlood::run() {
    // Unsigned and wide: an int step count times 7919 overflows after some 270000 reports (a
    // few seconds of flood), and the negative index read far outside the frames.
    const auto burst = static_cast<std::uint64_t>(burst_);
    for (std::uint64_t k = 0; !stop_.load(); ++k) {
        std::uint16_t port = port_.load();
        // While no port is set, the thread polls every millisecond. Otherwise it sleeps 1 ms after
        // every burst sends; a burst of 0 would make this modulo undefined.
        if (port == 0 || k % burst == 0) os::sleepMs(1);
        if (port == 0) continue;
        // Multiplying the step by 7919 jumps across the frames instead of sending them in order.
        const Bytes& frame = frames_[static_cast<std::size_t>(k * 7919 % FLOOD_KEYS)];
        net::sendTo(socket_, frame.data(), static_cast<int>(frame.size()), {address_, port});
    }
}
