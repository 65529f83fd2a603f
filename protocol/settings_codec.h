// The reader's serial settings wire as bytes, for both of its parties: the settings tool and
// the reader simulator. A frame is "QKNR", flags, type, checksum low byte, checksum high byte,
// 16-bit big-endian payload length, payload; the checksum is Crc16 over the length field and
// the payload. Every constant and layout of this wire lives here. Nothing here does I/O.
#pragma once
#include <cstdint>

namespace SettingsFrame {

constexpr int HEADER_SIZE = 10;
constexpr int QUERY_SIZE = 10;
constexpr int SET_SIZE = 25;
constexpr int SET_PAYLOAD_SIZE = 15;
// Option bytes and the three addresses; a settings reply carries its version text after them.
constexpr int FIELDS_SIZE = 15;
constexpr int OPTION_COUNT = 3;
// The settings tool's receive buffer: no frame it can take is longer, so a longer announced
// payload marks noise that happens to contain the magic.
constexpr int FRAME_MAX = 512;
constexpr int PAYLOAD_MAX = FRAME_MAX - HEADER_SIZE;

enum Type : std::uint8_t {
    QUERY = 1,
    SETTINGS_REPLY = 2,
    SET = 3,
    SET_ACK = 4,
};

// Addresses are 32-bit values with the first dotted octet most significant (192.168.1.195 is
// 0xC0A801C3), the packing of an IP-address control.
struct Settings {
    std::uint8_t options[OPTION_COUNT];
    std::uint32_t ipAddress;
    std::uint32_t subnetMask;
    std::uint32_t gateway;
};

// On the wire an address travels least significant byte first, i.e. last dotted octet first.
void putAddress(std::uint8_t* at, std::uint32_t address);
std::uint32_t getAddress(const std::uint8_t* at);

// Writes a whole frame (header, payload, checksum) into `out`; the payload may already stand
// at out + HEADER_SIZE. Returns its size, or 0 when it does not fit in `capacity` or the
// payload is longer than a length field can say.
int build(std::uint8_t type, const std::uint8_t* payload, int payloadLength, std::uint8_t* out,
          int capacity);

// The query: the header alone.
int buildQuery(std::uint8_t out[QUERY_SIZE]);

// The 25-byte set frame. The settings tool puts its one option index in all three bytes.
void buildSet(const Settings& settings, std::uint8_t out[SET_SIZE]);

// A settings reply: the fields, then `version` and its NUL terminator. Returns the size, or 0
// when it does not fit in `capacity`.
int buildSettingsReply(const Settings& settings, const char* version, std::uint8_t* out,
                       int capacity);

// The acknowledgement of a set frame: the header alone.
int buildSetAck(std::uint8_t* out, int capacity);

// True when the bytes begin with the frame magic (at least four bytes).
bool startsWithMagic(const std::uint8_t* bytes);

enum CheckResult { ACCEPTED, TOO_SHORT, BAD_MAGIC, BAD_CHECKSUM };

struct Checked {
    CheckResult result;
    std::uint8_t type;  // valid when ACCEPTED
};

// Takes the `size` bytes as one frame: at least the header, the magic, and the checksum over
// everything from offset 8 on. Where a frame ends is the caller's reading of its length field
// (SettingsStream); bytes beyond it make the checksum fail.
Checked check(const std::uint8_t* bytes, int size);

// The payload length a header announces (the bytes must hold at least the header).
int declaredPayloadLength(const std::uint8_t* header);

// The fields of a settings reply, each present only if all its bytes were received.
struct ReplyFields {
    int optionCount;  // option bytes received, 0..3
    std::uint8_t options[OPTION_COUNT];
    bool hasIpAddress;
    bool hasSubnetMask;
    bool hasGateway;
    std::uint32_t ipAddress;
    std::uint32_t subnetMask;
    std::uint32_t gateway;
    // Points into the received bytes; ends at the first NUL or at the last received byte.
    // Null when no byte of it was received.
    const std::uint8_t* version;
    int versionLength;
};

// Reads a reply's fields, never beyond the `size` received bytes. Does not check the frame.
ReplyFields decodeReply(const std::uint8_t* bytes, int size);

// The settings carried by a set frame's payload (at least SET_PAYLOAD_SIZE bytes).
Settings decodeSetPayload(const std::uint8_t* payload);

}  // namespace SettingsFrame
