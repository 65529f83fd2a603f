/*
 * Builds and reads the frames of the settings wire. Every builder ends in build, which writes the
 * magic, the zero flags byte, the type, the big-endian length and the payload, then computes the
 * checksum last because it covers the length field and the payload. putFields and decodeSetPayload
 * handle the same 15-byte field layout, with offsets counted from the payload's start. check
 * accepts or rejects a whole frame. decodeReply reads the same fields from a received frame, with
 * offsets counted from the frame's start, and keeps only the fields that fully arrived.
 */
#include "protocol/settings_codec.h"

#include <cstring>

#include "protocol/crc16.h"

namespace SettingsFrame {
namespace {

constexpr std::uint8_t MAGIC[4] = {'Q', 'K', 'N', 'R'};
constexpr int OFFSET_FLAGS = 4;
constexpr int OFFSET_TYPE = 5;
// Low byte first here, unlike the length field at offset 8, which is big-endian.
constexpr int OFFSET_CRC_LOW = 6;
constexpr int OFFSET_CRC_HIGH = 7;
constexpr int OFFSET_LENGTH = 8;
// These offsets count from the start of the frame, for decodeReply; putFields and decodeSetPayload
// use the same positions relative to the payload (0, 3, 7, 11).
constexpr int OFFSET_OPTIONS = HEADER_SIZE;
constexpr int OFFSET_IP = HEADER_SIZE + 3;
constexpr int OFFSET_MASK = HEADER_SIZE + 7;
constexpr int OFFSET_GATEWAY = HEADER_SIZE + 11;
constexpr int OFFSET_VERSION = HEADER_SIZE + FIELDS_SIZE;
constexpr int LENGTH_FIELD_MAX = 0xFFFF;

// Fills exactly FIELDS_SIZE bytes: three option bytes, then the IP address, mask and gateway at 3,
// 7 and 11.
void putFields(const Settings& settings, std::uint8_t* payload) {
    std::memcpy(payload, settings.options, OPTION_COUNT);
    putAddress(payload + 3, settings.ipAddress);
    putAddress(payload + 7, settings.subnetMask);
    putAddress(payload + 11, settings.gateway);
}

}  // namespace

// Example: 0xC0A801C3 goes out as C3 01 A8 C0.
void putAddress(std::uint8_t* at, std::uint32_t address) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(address >> (8 * k));
}

std::uint32_t getAddress(const std::uint8_t* at) {
    std::uint32_t address = 0;
    for (int k = 0; k < 4; ++k) address |= static_cast<std::uint32_t>(at[k]) << (8 * k);
    return address;
}

// The checksum is computed after the length and payload are in place; an empty payload still has
// its two length bytes checksummed (size 10 - 8 = 2).
int build(std::uint8_t type, const std::uint8_t* payload, int payloadLength, std::uint8_t* out,
          int capacity) {
    if (payloadLength < 0 || payloadLength > LENGTH_FIELD_MAX) return 0;
    int size = HEADER_SIZE + payloadLength;
    if (size > capacity) return 0;
    std::memcpy(out, MAGIC, sizeof MAGIC);
    out[OFFSET_FLAGS] = 0;
    out[OFFSET_TYPE] = type;
    // Big-endian: a 15-byte payload is written as 00 0F.
    out[OFFSET_LENGTH] = static_cast<std::uint8_t>(payloadLength >> 8);
    out[OFFSET_LENGTH + 1] = static_cast<std::uint8_t>(payloadLength);
    // memmove: a caller may assemble the payload in place at out + HEADER_SIZE.
    if (payloadLength > 0) std::memmove(out + HEADER_SIZE, payload, payloadLength);
    // Low byte first: the UDP frame stores the same checksum the other way round.
    std::uint16_t crc = Crc16(out + OFFSET_LENGTH, size - OFFSET_LENGTH);
    out[OFFSET_CRC_LOW] = static_cast<std::uint8_t>(crc);
    out[OFFSET_CRC_HIGH] = static_cast<std::uint8_t>(crc >> 8);
    return size;
}

int buildQuery(std::uint8_t out[QUERY_SIZE]) {
    return build(QUERY, nullptr, 0, out, QUERY_SIZE);
}

void buildSet(const Settings& settings, std::uint8_t out[SET_SIZE]) {
    std::uint8_t payload[SET_PAYLOAD_SIZE];
    putFields(settings, payload);
    // 10 + 15 equals SET_SIZE, so build always fits here.
    build(SET, payload, SET_PAYLOAD_SIZE, out, SET_SIZE);
}

int buildSettingsReply(const Settings& settings, const char* version, std::uint8_t* out,
                       int capacity) {
    // A null version is sent as just its NUL. With "1.2", size is 25 + 3 + 1 = 29 and the payload
    // length is 19.
    std::size_t textLength = version ? std::strlen(version) : 0;
    std::size_t size = OFFSET_VERSION + textLength + 1;
    // Nothing is written to out before this check passes; the capacity < 0 test keeps the cast to
    // size_t from wrapping.
    if (capacity < 0 || size > static_cast<std::size_t>(capacity) ||
        size - HEADER_SIZE > static_cast<std::size_t>(LENGTH_FIELD_MAX))
        return 0;
    // The payload is assembled in place, so build's memmove has the same source and destination.
    std::uint8_t* payload = out + HEADER_SIZE;
    putFields(settings, payload);
    if (textLength > 0) std::memcpy(payload + FIELDS_SIZE, version, textLength);
    payload[FIELDS_SIZE + textLength] = 0;
    return build(SETTINGS_REPLY, payload, static_cast<int>(size) - HEADER_SIZE, out, capacity);
}

int buildSetAck(std::uint8_t* out, int capacity) {
    return build(SET_ACK, nullptr, 0, out, capacity);
}

bool startsWithMagic(const std::uint8_t* bytes) {
    return std::memcmp(bytes, MAGIC, sizeof MAGIC) == 0;
}

Checked check(const std::uint8_t* bytes, int size) {
    if (size < HEADER_SIZE) return {TOO_SHORT, 0};
    if (!startsWithMagic(bytes)) return {BAD_MAGIC, 0};
    // Without a length check, every byte after offset 8 enters the checksum, so trailing bytes
    // make it fail.
    std::uint16_t crc = Crc16(bytes + OFFSET_LENGTH, size - OFFSET_LENGTH);
    if (bytes[OFFSET_CRC_LOW] != (crc & 0xFF) || bytes[OFFSET_CRC_HIGH] != (crc >> 8))
        return {BAD_CHECKSUM, 0};
    return {ACCEPTED, bytes[OFFSET_TYPE]};
}

int declaredPayloadLength(const std::uint8_t* header) {
    return header[OFFSET_LENGTH] << 8 | header[OFFSET_LENGTH + 1];
}

ReplyFields decodeReply(const std::uint8_t* bytes, int size) {
    ReplyFields fields{};
    // Example: a 20-byte frame gives three options and the IP address (20 >= 17) but no mask (this
    // needs 21).
    if (size > OFFSET_OPTIONS) {
        fields.optionCount =
            size - OFFSET_OPTIONS < OPTION_COUNT ? size - OFFSET_OPTIONS : OPTION_COUNT;
        std::memcpy(fields.options, bytes + OFFSET_OPTIONS, fields.optionCount);
    }
    fields.hasIpAddress = size >= OFFSET_IP + 4;
    fields.hasSubnetMask = size >= OFFSET_MASK + 4;
    fields.hasGateway = size >= OFFSET_GATEWAY + 4;
    if (fields.hasIpAddress) fields.ipAddress = getAddress(bytes + OFFSET_IP);
    if (fields.hasSubnetMask) fields.subnetMask = getAddress(bytes + OFFSET_MASK);
    if (fields.hasGateway) fields.gateway = getAddress(bytes + OFFSET_GATEWAY);
    if (size > OFFSET_VERSION) {
        fields.version = bytes + OFFSET_VERSION;
        int available = size - OFFSET_VERSION;
        // The search stays within the received bytes; with no NUL, the version runs to the last
        // byte.
        const void* nul = std::memchr(fields.version, 0, available);
        fields.versionLength =
            nul ? static_cast<int>(static_cast<const std::uint8_t*>(nul) - fields.version)
                : available;
    }
    return fields;
}

Settings decodeSetPayload(const std::uint8_t* payload) {
    Settings settings;
    std::memcpy(settings.options, payload, OPTION_COUNT);
    settings.ipAddress = getAddress(payload + 3);
    settings.subnetMask = getAddress(payload + 7);
    settings.gateway = getAddress(payload + 11);
    return settings;
}

}  // namespace SettingsFrame
