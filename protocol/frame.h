// The reader's UDP frame: "QKRF", flags, type, checksum high, checksum low, 16-bit big-endian
// payload length N, then N payload bytes; one frame per datagram.
#pragma once
#include <cstdint>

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

constexpr int FRAME_HEADER_SIZE = 10;
constexpr std::uint8_t FLAGS_LINK = 0;     // login and heartbeat
constexpr std::uint8_t FLAGS_COMMAND = 2;  // tag alert and text message

namespace Frame {

// Writes magic, flags, type and the payload length into the first ten bytes of `frame`.
void writeHeader(std::uint8_t* frame, std::uint8_t flags, std::uint8_t type, int payloadLength);
// Once the payload is in place: Crc16 over length field and payload, high byte at 6.
void writeChecksum(std::uint8_t* frame);
// 10 + N: the number of bytes of a built frame that go on the wire.
int sizeOf(const std::uint8_t* frame);

enum CheckResult { ACCEPTED, TOO_SHORT, BAD_MAGIC, BAD_LENGTH, BAD_CHECKSUM };

struct Received {
    CheckResult result;
    std::uint8_t type;            // valid when ACCEPTED
    const std::uint8_t* payload;  // inside the datagram; valid when ACCEPTED
    int payloadLength;
};

// Validates a received datagram in the reader's order (size, magic, length, checksum) and
// traces the reason of a drop. `size` is what the receive call returned (negative on error).
Received check(const std::uint8_t* datagram, int size);

}  // namespace Frame
