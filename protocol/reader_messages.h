// Decoders of the two reader messages the monitor acts on. Pure functions over a frame that
// Frame::check accepted; nothing is read outside its payload.
#pragma once
#include <cstdint>

#include "protocol/frame.h"

struct TagReportFields {
    std::uint32_t tagId;
    std::int32_t station;
    std::uint8_t state;
    std::int8_t rssi;           // the datagram's last byte
    const std::uint8_t* extra;  // inside the frame's payload
    std::int32_t extraCount;    // state >> 5
};

// False for a report that is dropped: station above 33, state 14, or a payload too short for
// station, id, state, its extra bytes and the RSSI.
bool decodeTagReport(const Frame::Received& frame, TagReportFields* report);

// The login result code (0 = accepted), or -1 for a reply too short to hold one.
int decodeLoginResult(const Frame::Received& frame);
