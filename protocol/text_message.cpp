// The short text message to one tag, a request of the full monitor only (the lite build
// leaves this file out).
#include <cstring>

#include "platform/clock.h"
#include "protocol/frame.h"
#include "protocol/reader_connection.h"
#include "protocol/reader_send.h"

namespace ReaderConnection {
namespace {

constexpr int SMS_PAYLOAD = 124;
constexpr int SMS_TEXT_OFFSET = 14;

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

}  // namespace ReaderConnection
