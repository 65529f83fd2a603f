// The SMS request on the wire. An object of its own, so a program that sends no text
// message (tagmon-lite) links none of it.
#include <cstring>

#include "protocol/reader_codec.h"
#include "protocol/reader_fields.h"
#include "protocol/sms_text.h"

namespace ReaderCodec {

int encodeSms(std::int32_t station, std::uint32_t tagId, std::int32_t messageNumber,
              const os::LocalTime& time, const std::uint8_t* text, int textLength,
              std::uint8_t out[SMS_FRAME_SIZE]) {
    int length = smsTextLength(text, textLength, SMS_TEXT_MAX);
    std::uint8_t* payload = out + FRAME_HEADER_SIZE;
    std::memset(payload, 0, SMS_PAYLOAD);
    payload[0] = static_cast<std::uint8_t>(station);
    putTagId(payload + 1, tagId);
    payload[5] = static_cast<std::uint8_t>(messageNumber >> 8);
    payload[6] = static_cast<std::uint8_t>(messageNumber);
    // Plain numbers, one byte each; the year counts from the base and wraps below it.
    payload[7] = static_cast<std::uint8_t>(time.year - SMS_YEAR_BASE);
    payload[8] = static_cast<std::uint8_t>(time.month);
    payload[9] = static_cast<std::uint8_t>(time.day);
    payload[10] = static_cast<std::uint8_t>(time.hour);
    payload[11] = static_cast<std::uint8_t>(time.minute);
    payload[12] = static_cast<std::uint8_t>(time.second);
    payload[13] = static_cast<std::uint8_t>(length);
    if (length > 0) std::memcpy(payload + SMS_TEXT_OFFSET, text, static_cast<std::size_t>(length));
    return encodeFrame(FLAGS_COMMAND, SmsRequest, payload, SMS_PAYLOAD, out, SMS_FRAME_SIZE);
}

bool decodeSms(const Received& frame, SmsFields* message) {
    const std::uint8_t* p = frame.payload;
    if (frame.payloadLength < SMS_TEXT_OFFSET) return false;
    message->station = p[0];
    message->tagId = getTagId(p + 1);
    message->messageNumber = static_cast<std::uint16_t>(p[5] << 8 | p[6]);
    message->time = {SMS_YEAR_BASE + p[7], p[8], p[9], p[10], p[11], p[12]};
    int length = p[13];
    if (length > SMS_TEXT_MAX) length = SMS_TEXT_MAX;
    if (length > frame.payloadLength - SMS_TEXT_OFFSET)
        length = frame.payloadLength - SMS_TEXT_OFFSET;
    message->text = p + SMS_TEXT_OFFSET;
    message->textLength = length;
    return true;
}

}  // namespace ReaderCodec
