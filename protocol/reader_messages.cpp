#include "protocol/reader_messages.h"

#include "protocol/reader_connection.h"

namespace {
constexpr int TAG_REPORT_MIN_PAYLOAD = 7;  // station, id, state, RSSI
}

bool decodeTagReport(const Frame::Received& frame, TagReportFields* report) {
    const std::uint8_t* payload = frame.payload;
    if (frame.payloadLength < TAG_REPORT_MIN_PAYLOAD) return false;
    int station = payload[0];
    std::uint8_t state = payload[5];
    if (station > STATION_MAX || state == STATE_IGNORED) return false;
    int extraCount = state >> 5;
    if (frame.payloadLength < TAG_REPORT_MIN_PAYLOAD + extraCount) return false;
    report->tagId = static_cast<std::uint32_t>(payload[1]) << 24 |
                    static_cast<std::uint32_t>(payload[2]) << 16 |
                    static_cast<std::uint32_t>(payload[3]) << 8 | payload[4];
    report->station = station;
    report->state = state;
    // The frame ends with its payload, so the datagram's last byte is the payload's; readers
    // that append bytes after the extra data still put the RSSI last.
    report->rssi = static_cast<std::int8_t>(payload[frame.payloadLength - 1]);
    report->extra = payload + 6;
    report->extraCount = extraCount;
    return true;
}

int decodeLoginResult(const Frame::Received& frame) {
    if (frame.payloadLength < 2) return -1;
    return frame.payload[0] << 8 | frame.payload[1];
}
