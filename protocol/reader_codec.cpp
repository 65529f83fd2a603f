/*
 * Builds and parses the reader's framed datagrams: a header of magic, flags, type, big-endian
 * payload length and CRC, followed by the payload. Each encoder lays its payload out in place
 * after the header in the caller's buffer. It then hands the buffer to encodeFrame, which writes
 * the header and the checksum last. validate checks magic, exact length and CRC in that order. It
 * returns a Received whose payload points into the datagram, so every decoder reads the caller's
 * bytes and is valid only while they are.
 */
#include "protocol/reader_codec.h"

#include <cstring>

#include "protocol/crc16.h"
#include "protocol/reader_fields.h"

namespace ReaderCodec {
namespace {

constexpr std::uint8_t MAGIC[FRAME_MAGIC_SIZE] = {'Q', 'K', 'R', 'F'};

// A NUL-padded field: up to its first NUL, bounded by the field and by the bytes received.
void getPaddedField(const Received& frame, int offset, char* out) {
    int length = 0;
    // A field filled to its end without a NUL copies CREDENTIAL_FIELD bytes, so out needs one more
    // byte for the terminator. A short payload stops the copy early.
    for (int k = offset; k < offset + CREDENTIAL_FIELD && k < frame.payloadLength; ++k) {
        if (frame.payload[k] == 0) break;
        out[length++] = static_cast<char>(frame.payload[k]);
    }
    out[length] = '\0';
}

}  // namespace

int encodeFrame(std::uint8_t flags, std::uint8_t type, const std::uint8_t* payload,
                int payloadLength, std::uint8_t* out, int capacity) {
    // 0 is the failure value for every caller: either a payload length out of range or a frame too
    // big for out.
    if (payloadLength < 0 || payloadLength > FRAME_PAYLOAD_MAX) return 0;
    int size = FRAME_HEADER_SIZE + payloadLength;
    if (size > capacity) return 0;
    std::memcpy(out, MAGIC, sizeof MAGIC);
    out[FRAME_FLAGS_OFFSET] = flags;
    out[FRAME_TYPE_OFFSET] = type;
    // High byte first; for example, 300 is stored as 0x01, 0x2C.
    out[FRAME_LENGTH_OFFSET] = static_cast<std::uint8_t>(payloadLength >> 8);
    out[FRAME_LENGTH_OFFSET + 1] = static_cast<std::uint8_t>(payloadLength);
    // memmove: the payload may have been assembled in place.
    if (payloadLength > 0) std::memmove(out + FRAME_HEADER_SIZE, payload, payloadLength);
    // The checksum is written last because it covers everything from the length field to the
    // frame's end, and all of that must already be in place.
    writeChecksum(out, size);
    return size;
}

void writeChecksum(std::uint8_t* frame, int size) {
    std::uint16_t crc = Crc16(frame + FRAME_LENGTH_OFFSET, size - FRAME_LENGTH_OFFSET);
    frame[FRAME_CHECKSUM_OFFSET] = static_cast<std::uint8_t>(crc >> 8);
    frame[FRAME_CHECKSUM_OFFSET + 1] = static_cast<std::uint8_t>(crc);
}

int declaredPayloadLength(const std::uint8_t* header) {
    return header[FRAME_LENGTH_OFFSET] << 8 | header[FRAME_LENGTH_OFFSET + 1];
}

Received validate(const std::uint8_t* datagram, int size) {
    Received frame{TOO_SHORT, 0, nullptr, 0};
    if (size < FRAME_HEADER_SIZE) return frame;
    if (std::memcmp(datagram, MAGIC, sizeof MAGIC) != 0) {
        frame.result = BAD_MAGIC;
        return frame;
    }
    int length = declaredPayloadLength(datagram);
    // The declared length must equal the received size exactly, so a datagram with bytes after its
    // payload is rejected as well.
    if (FRAME_HEADER_SIZE + length != size) {
        frame.result = BAD_LENGTH;
        return frame;
    }
    std::uint16_t crc = Crc16(datagram + FRAME_LENGTH_OFFSET, length + 2);
    if (datagram[FRAME_CHECKSUM_OFFSET] != (crc >> 8) ||
        datagram[FRAME_CHECKSUM_OFFSET + 1] != (crc & 0xFF)) {
        frame.result = BAD_CHECKSUM;
        return frame;
    }
    frame.result = ACCEPTED;
    frame.type = datagram[FRAME_TYPE_OFFSET];
    frame.payload = datagram + FRAME_HEADER_SIZE;
    frame.payloadLength = length;
    return frame;
}

int encodeLoginRequest(const char* user, const char* password, std::uint8_t out[LOGIN_FRAME_SIZE]) {
    std::uint8_t* payload = out + FRAME_HEADER_SIZE;
    // Zeroing first pads both fields with NULs. strncpy stops at CREDENTIAL_FIELD, so a name that
    // fills its field carries no NUL, which getPaddedField allows for.
    std::memset(payload, 0, LOGIN_PAYLOAD);
    std::strncpy(reinterpret_cast<char*>(payload), user, CREDENTIAL_FIELD);
    std::strncpy(reinterpret_cast<char*>(payload + CREDENTIAL_FIELD), password, CREDENTIAL_FIELD);
    // The payload already sits at its final place in out, so encodeFrame's memmove copies it onto
    // itself.
    return encodeFrame(FLAGS_LINK, LoginRequest, payload, LOGIN_PAYLOAD, out, LOGIN_FRAME_SIZE);
}

int encodeHeartbeat(std::uint8_t out[HEARTBEAT_FRAME_SIZE]) {
    return encodeFrame(FLAGS_LINK, Heartbeat, nullptr, 0, out, HEARTBEAT_FRAME_SIZE);
}

int encodeTagAlert(std::int32_t station, std::uint32_t tagId, int action,
                   std::uint8_t out[ALERT_FRAME_SIZE]) {
    std::uint8_t* payload = out + FRAME_HEADER_SIZE;
    payload[0] = static_cast<std::uint8_t>(station);
    putTagId(payload + 1, tagId);
    // Every alert carries 1 in byte 5. Station and action keep only their low bytes.
    payload[5] = 1;
    payload[6] = static_cast<std::uint8_t>(action);
    return encodeFrame(FLAGS_COMMAND, TagAlertRequest, payload, ALERT_PAYLOAD, out,
                       ALERT_FRAME_SIZE);
}

LoginRequestFields decodeLoginRequest(const Received& frame) {
    LoginRequestFields login;
    getPaddedField(frame, 0, login.user);
    getPaddedField(frame, CREDENTIAL_FIELD, login.password);
    return login;
}

bool decodeTagAlert(const Received& frame, TagAlertFields* alert) {
    if (frame.payloadLength < ALERT_PAYLOAD) return false;
    alert->station = frame.payload[0];
    alert->tagId = getTagId(frame.payload + 1);
    alert->action = frame.payload[6];
    return true;
}

int encodeReply(std::uint8_t type, std::uint16_t resultCode, std::uint8_t out[REPLY_FRAME_SIZE]) {
    // Replies to tag alerts and SMS get the command flags; every other reply gets the link flags.
    bool command =
        type == TagAlertAck || type == TagAlertReject || type == SmsAck || type == SmsReject;
    std::uint8_t* payload = out + FRAME_HEADER_SIZE;
    payload[0] = static_cast<std::uint8_t>(resultCode >> 8);
    payload[1] = static_cast<std::uint8_t>(resultCode);
    return encodeFrame(command ? FLAGS_COMMAND : FLAGS_LINK, type, payload, REPLY_PAYLOAD, out,
                       REPLY_FRAME_SIZE);
}

int encodeTagReport(const TagReportFields& report, std::uint8_t out[REPORT_FRAME_MAX]) {
    if (report.extraCount < 0 || report.extraCount > TAG_EXTRA_MAX) return 0;
    std::uint8_t* payload = out + FRAME_HEADER_SIZE;
    payload[0] = static_cast<std::uint8_t>(report.station);
    putTagId(payload + 1, report.tagId);
    payload[5] = report.state;
    if (report.extraCount > 0)
        std::memmove(payload + REPORT_EXTRA_OFFSET, report.extra,
                     static_cast<std::size_t>(report.extraCount));
    // The RSSI goes right after the extra bytes, so its index moves with extraCount. For example,
    // -70 is stored as byte 186 and read back as -70 by decodeTagReport's int8 cast.
    payload[REPORT_EXTRA_OFFSET + report.extraCount] = static_cast<std::uint8_t>(report.rssi);
    return encodeFrame(FLAGS_LINK, TagReport, payload, REPORT_MIN_PAYLOAD + report.extraCount, out,
                       REPORT_FRAME_MAX);
}

bool decodeTagReport(const Received& frame, TagReportFields* report) {
    const std::uint8_t* payload = frame.payload;
    if (frame.payloadLength < REPORT_MIN_PAYLOAD) return false;
    int station = payload[0];
    std::uint8_t state = payload[5];
    // Out-of-range stations and the ignored state are refused before the state decides how many
    // extra bytes must follow.
    if (station > STATION_MAX || state == STATE_IGNORED) return false;
    int extraCount = TagState::extraCount(state);
    // The extra count comes from the state, not from the frame, so a payload too short for its
    // state is refused rather than read past.
    if (frame.payloadLength < REPORT_MIN_PAYLOAD + extraCount) return false;
    report->tagId = getTagId(payload + 1);
    report->station = station;
    report->state = state;
    // The frame ends with its payload, so the datagram's last byte is the payload's; readers
    // that append bytes after the extra data still put the RSSI last.
    report->rssi = static_cast<std::int8_t>(payload[frame.payloadLength - 1]);
    // extra points into the frame's payload rather than holding a copy.
    report->extra = payload + REPORT_EXTRA_OFFSET;
    report->extraCount = extraCount;
    return true;
}

int decodeLoginReply(const Received& frame) {
    // -1 marks a payload too short for the two-byte result code. A valid code is 0 to 65535, so
    // the two never collide.
    if (frame.payloadLength < REPLY_PAYLOAD) return -1;
    return frame.payload[0] << 8 | frame.payload[1];
}

}  // namespace ReaderCodec
