// The two commands the monitor sends to one tag through the reader: the sound-and-light
// alert and (not in the lite build) a short text message.
#include <cstring>

#include "platform/clock.h"
#include "protocol/frame.h"
#include "protocol/reader_connection.h"
#include "protocol/reader_send.h"
#include "protocol/trace.h"

namespace ReaderConnection {
namespace {

constexpr int ALERT_PAYLOAD = 7;
constexpr int SMS_PAYLOAD = 124;
constexpr int SMS_TEXT_OFFSET = 14;

std::uint8_t* writeStationAndTag(std::uint8_t* out, std::int32_t station, std::uint32_t tagId) {
    *out++ = static_cast<std::uint8_t>(station);
    *out++ = static_cast<std::uint8_t>(tagId >> 24);
    *out++ = static_cast<std::uint8_t>(tagId >> 16);
    *out++ = static_cast<std::uint8_t>(tagId >> 8);
    *out++ = static_cast<std::uint8_t>(tagId);
    return out;
}

}  // namespace

void sendTagAlert(std::int32_t station, std::uint32_t tagId, int action) {
    if (isLoggedIn() == 0) return;
    std::uint8_t frame[FRAME_HEADER_SIZE + ALERT_PAYLOAD] = {};
    Frame::writeHeader(frame, FLAGS_COMMAND, TagAlertRequest, ALERT_PAYLOAD);
    std::uint8_t* out = writeStationAndTag(frame + FRAME_HEADER_SIZE, station, tagId);
    *out++ = 1;
    *out = static_cast<std::uint8_t>(action);
    Frame::writeChecksum(frame);
    trace("\r\nlable Ser Req  %d:", static_cast<int>(tagId));
    sendFrame(frame);
}

#ifndef TAGMON_LITE

namespace {

// How many of the first `length` bytes of a GBK text can be sent within `limit` bytes
// without splitting a double-byte character (a lead byte 0x81..0xFE takes the next byte
// with it).
int gbkPrefixLength(const std::uint8_t* text, int length, int limit) {
    if (length <= limit) return length;
    int end = 0;
    while (end < limit) {
        int width = (text[end] >= 0x81 && text[end] <= 0xFE) ? 2 : 1;
        if (end + width > limit) break;
        end += width;
    }
    return end;
}

}  // namespace

void sendSms(std::int32_t station, std::uint32_t tagId, std::int32_t messageNumber,
             const char* text) {
    os::LocalTime now = os::localTime();
    if (isLoggedIn() == 0 || !text) return;
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(text);
    int length = gbkPrefixLength(bytes, static_cast<int>(std::strlen(text)), SMS_TEXT_MAX);

    std::uint8_t frame[FRAME_HEADER_SIZE + SMS_PAYLOAD] = {};
    Frame::writeHeader(frame, FLAGS_COMMAND, SmsRequest, SMS_PAYLOAD);
    std::uint8_t* out = writeStationAndTag(frame + FRAME_HEADER_SIZE, station, tagId);
    *out++ = static_cast<std::uint8_t>(messageNumber >> 8);
    *out++ = static_cast<std::uint8_t>(messageNumber);
    // Plain numbers, one byte each; the year counts from 2020 and wraps below it.
    *out++ = static_cast<std::uint8_t>(now.year - SMS_YEAR_BASE);
    *out++ = static_cast<std::uint8_t>(now.month);
    *out++ = static_cast<std::uint8_t>(now.day);
    *out++ = static_cast<std::uint8_t>(now.hour);
    *out++ = static_cast<std::uint8_t>(now.minute);
    *out++ = static_cast<std::uint8_t>(now.second);
    *out = static_cast<std::uint8_t>(length);
    std::memcpy(frame + FRAME_HEADER_SIZE + SMS_TEXT_OFFSET, bytes, static_cast<size_t>(length));
    Frame::writeChecksum(frame);
    sendFrame(frame);
}

#endif

}  // namespace ReaderConnection
