#include "protocol/frame.h"

#include "protocol/crc16.h"
#include "protocol/trace.h"

namespace Frame {

void writeHeader(std::uint8_t* frame, std::uint8_t flags, std::uint8_t type, int payloadLength) {
    frame[0] = 'Q';
    frame[1] = 'K';
    frame[2] = 'R';
    frame[3] = 'F';
    frame[4] = flags;
    frame[5] = type;
    frame[8] = static_cast<std::uint8_t>(payloadLength >> 8);
    frame[9] = static_cast<std::uint8_t>(payloadLength);
}

int sizeOf(const std::uint8_t* frame) {
    return FRAME_HEADER_SIZE + (frame[8] << 8 | frame[9]);
}

void writeChecksum(std::uint8_t* frame) {
    std::uint16_t crc = Crc16(frame + 8, sizeOf(frame) - 8);
    frame[6] = static_cast<std::uint8_t>(crc >> 8);
    frame[7] = static_cast<std::uint8_t>(crc);
}

Received check(const std::uint8_t* datagram, int size) {
    Received frame{TOO_SHORT, 0, nullptr, 0};
    // An empty payload is no frame worth reading, and a failed receive lands here too.
    if (size <= FRAME_HEADER_SIZE) return frame;
    static const char MAGIC[4] = {'Q', 'K', 'R', 'F'};
    for (int k = 0; k < 4; ++k) {
        if (datagram[k] != static_cast<std::uint8_t>(MAGIC[k])) {
            trace("\r\nmsg head error");
            frame.result = BAD_MAGIC;
            return frame;
        }
    }
    int length = datagram[8] << 8 | datagram[9];
    if (length + FRAME_HEADER_SIZE != size) {
        trace("\r\nlen wrong");
        frame.result = BAD_LENGTH;
        return frame;
    }
    std::uint16_t crc = Crc16(datagram + 8, length + 2);
    if (datagram[6] != (crc >> 8) || datagram[7] != (crc & 0xFF)) {
        trace("\r\ncrc error");
        frame.result = BAD_CHECKSUM;
        return frame;
    }
    frame.result = ACCEPTED;
    frame.type = datagram[5];
    frame.payload = datagram + FRAME_HEADER_SIZE;
    frame.payloadLength = length;
    return frame;
}

}  // namespace Frame
