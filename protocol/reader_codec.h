// The reader's UDP protocol as bytes, for every party that speaks it: the monitors, readersim
// and the tests' fake readers. Every constant and field layout of the wire lives here, and each
// frame has its encoder beside its decoder. Encoders write into the caller's buffer and return
// the frame's size; decoders read only the bytes they are given. Nothing here does I/O,
// allocates or traces.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "protocol/tag_state.h"

enum MessageType : std::uint8_t {
    LoginRequest = 1,
    LoginReply = 2,
    TagReport = 3,
    Heartbeat = 4,
    HeartbeatAck = 5,
    TagAlertRequest = 6,
    TagAlertAck = 7,
    TagAlertReject = 8,
    SmsRequest = 9,
    SmsAck = 10,
    SmsReject = 11,
};

constexpr std::uint16_t READER_PORT = 4099;

// One frame per datagram: "QKRF", flags, type, checksum high byte, checksum low byte, payload
// length N (16-bit big-endian), then N payload bytes. The checksum is Crc16 over the length
// field and the payload.
constexpr int FRAME_HEADER_SIZE = 10;
constexpr int FRAME_MAGIC_SIZE = 4;
constexpr int FRAME_FLAGS_OFFSET = 4;
constexpr int FRAME_TYPE_OFFSET = 5;
constexpr int FRAME_CHECKSUM_OFFSET = 6;
constexpr int FRAME_LENGTH_OFFSET = 8;
constexpr int FRAME_PAYLOAD_MAX = 0xFFFF;
constexpr std::uint8_t FLAGS_LINK = 0;     // login, heartbeat and their replies, tag reports
constexpr std::uint8_t FLAGS_COMMAND = 2;  // tag alert, text message and their replies

// Login request: user name and password, each NUL-padded in a field of its own.
constexpr const char* DEFAULT_USER = "admin";
constexpr const char* DEFAULT_PASSWORD = "472916";
constexpr int CREDENTIAL_FIELD = 16;
constexpr int LOGIN_PAYLOAD = 2 * CREDENTIAL_FIELD;
constexpr int LOGIN_FRAME_SIZE = FRAME_HEADER_SIZE + LOGIN_PAYLOAD;

constexpr int HEARTBEAT_FRAME_SIZE = FRAME_HEADER_SIZE;

// Replies carry a 16-bit result code; 0 accepts a login (the monitor reads no other reply's).
constexpr std::uint16_t LOGIN_ACCEPTED = 0;
constexpr int REPLY_PAYLOAD = 2;
constexpr int REPLY_FRAME_SIZE = FRAME_HEADER_SIZE + REPLY_PAYLOAD;

// Tag report: station, tag id (4), state, n extra bytes, RSSI. The state byte (tag_state.h)
// counts the n extra bytes; a report from a station above STATION_MAX or with the state
// STATE_IGNORED is dropped.
constexpr std::int32_t STATION_MAX = 33;
constexpr std::uint8_t STATE_IGNORED = 14;
constexpr int REPORT_EXTRA_OFFSET = 6;
constexpr int REPORT_MIN_PAYLOAD = 7;
constexpr int REPORT_FRAME_MAX = FRAME_HEADER_SIZE + REPORT_MIN_PAYLOAD + TAG_EXTRA_MAX;

// Tag alert request: station, tag id (4), the constant 1, action.
constexpr int ALERT_ON = 1;
constexpr int ALERT_OFF = 255;
constexpr int ALERT_PAYLOAD = 7;
constexpr int ALERT_FRAME_SIZE = FRAME_HEADER_SIZE + ALERT_PAYLOAD;

// SMS request: station, tag id (4), message number (2), year - SMS_YEAR_BASE, month,
// day, hour, minute, second (one plain byte each), text length L, then a text field of
// SMS_TEXT_MAX bytes: L text bytes (GBK, no terminator) and zeros. Always the same size.
constexpr int SMS_TEXT_MAX = 110;
constexpr int SMS_YEAR_BASE = 2020;
constexpr int SMS_TEXT_OFFSET = 14;
constexpr int SMS_PAYLOAD = SMS_TEXT_OFFSET + SMS_TEXT_MAX;
constexpr int SMS_FRAME_SIZE = FRAME_HEADER_SIZE + SMS_PAYLOAD;

namespace ReaderCodec {

// Writes a whole frame: header, the payload and the checksum. `payload` may already stand at
// out + FRAME_HEADER_SIZE. Returns 10 + N, or 0 when that does not fit in `capacity` or N is
// more than a length field can say.
int encodeFrame(std::uint8_t flags, std::uint8_t type, const std::uint8_t* payload,
                int payloadLength, std::uint8_t* out, int capacity);

// Crc16 over the `size` - 8 bytes from the length field on, stored high byte first: the one
// place a UDP frame's checksum is written.
void writeChecksum(std::uint8_t* frame, int size);

// The payload length a header announces (the bytes hold at least the header).
int declaredPayloadLength(const std::uint8_t* header);

enum CheckResult { ACCEPTED, TOO_SHORT, BAD_MAGIC, BAD_LENGTH, BAD_CHECKSUM };

struct Received {
    CheckResult result;
    std::uint8_t type;            // valid when ACCEPTED
    const std::uint8_t* payload;  // inside the datagram; valid when ACCEPTED
    int payloadLength;
};

// Checks magic, length and checksum in that order; fewer bytes than a header are TOO_SHORT.
// A ten-byte frame with an empty payload (the heartbeat) passes: the monitor's rule that such
// a datagram is no frame at all is its own (Frame::check).
Received validate(const std::uint8_t* datagram, int size);

// Monitor to reader. Station numbers go out as their low 8 bits, message numbers as their low
// 16 bits.

// Each credential is copied up to its first NUL or the field's width.
int encodeLoginRequest(const char* user, const char* password, std::uint8_t out[LOGIN_FRAME_SIZE]);
int encodeHeartbeat(std::uint8_t out[HEARTBEAT_FRAME_SIZE]);
int encodeTagAlert(std::int32_t station, std::uint32_t tagId, int action,
                   std::uint8_t out[ALERT_FRAME_SIZE]);
// `time` is the local clock when the request is built. A text longer than SMS_TEXT_MAX bytes
// is cut there, or one byte earlier where the cut would split a double-byte character.
int encodeSms(std::int32_t station, std::uint32_t tagId, std::int32_t messageNumber,
              const os::LocalTime& time, const std::uint8_t* text, int textLength,
              std::uint8_t out[SMS_FRAME_SIZE]);

struct LoginRequestFields {
    char user[CREDENTIAL_FIELD + 1];  // up to the field's first NUL, always terminated
    char password[CREDENTIAL_FIELD + 1];
};

struct TagAlertFields {
    std::uint8_t station;
    std::uint32_t tagId;
    std::uint8_t action;
};

struct SmsFields {
    std::uint8_t station;
    std::uint32_t tagId;
    std::uint16_t messageNumber;
    os::LocalTime time;        // year counted from SMS_YEAR_BASE
    const std::uint8_t* text;  // inside the frame's payload
    int textLength;            // L, cut to the text field and to the bytes received
};

// Decoders of the requests, for a frame that validate() accepted. A login request decodes
// from whatever part of its fields arrived; the others are false when their fixed fields did
// not all arrive.
LoginRequestFields decodeLoginRequest(const Received& frame);
bool decodeTagAlert(const Received& frame, TagAlertFields* alert);
bool decodeSms(const Received& frame, SmsFields* message);

// Reader to monitor.

struct TagReportFields {
    std::uint32_t tagId;
    std::int32_t station;
    std::uint8_t state;
    std::int8_t rssi;           // the frame's last byte
    const std::uint8_t* extra;  // inside the frame's payload
    std::int32_t extraCount;    // TagState::extraCount(state) on the wire
};

// A login reply (LoginReply) or an acknowledgement (the request's type + 1) or rejection (+ 2)
// with its result code.
int encodeReply(std::uint8_t type, std::uint16_t resultCode, std::uint8_t out[REPLY_FRAME_SIZE]);
// Writes `report.extraCount` extra bytes whatever the state says, so a test can build a report
// that disagrees with its state. Returns 0 for a count outside 0..TAG_EXTRA_MAX.
int encodeTagReport(const TagReportFields& report, std::uint8_t out[REPORT_FRAME_MAX]);

// False for a report that is dropped: station above STATION_MAX, state STATE_IGNORED, or a
// payload too short for station, id, state, its extra bytes and the RSSI. A payload longer
// than that still has its RSSI in the last byte.
bool decodeTagReport(const Received& frame, TagReportFields* report);

// The result code of a login reply (further bytes are not read), or -1 for a reply too short
// to hold one.
int decodeLoginReply(const Received& frame);

}  // namespace ReaderCodec
