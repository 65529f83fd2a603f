#include "protocol/frame.h"

#include "protocol/trace.h"

namespace Frame {

ReaderCodec::Received check(const std::uint8_t* datagram, int size) {
    // An empty payload is no frame worth reading, and a failed receive lands here too.
    if (size <= FRAME_HEADER_SIZE) return {ReaderCodec::TOO_SHORT, 0, nullptr, 0};
    ReaderCodec::Received frame = ReaderCodec::validate(datagram, size);
    switch (frame.result) {
        case ReaderCodec::BAD_MAGIC:
            trace("\r\nmsg head error");
            break;
        case ReaderCodec::BAD_LENGTH:
            trace("\r\nlen wrong");
            break;
        case ReaderCodec::BAD_CHECKSUM:
            trace("\r\ncrc error");
            break;
        case ReaderCodec::TOO_SHORT:
        case ReaderCodec::ACCEPTED:
            break;
    }
    return frame;
}

}  // namespace Frame
