// The short text message to one tag, a request of the full monitor only (the lite build
// leaves this file out).
#include <cstring>

#include "platform/clock.h"
#include "protocol/reader_codec.h"
#include "protocol/reader_connection.h"

void ReaderConnection::sendSms(std::int32_t station, std::uint32_t tagId,
                               std::int32_t messageNumber, const char* text) {
    os::LocalTime now = os::localTime();
    if (isLoggedIn() == 0 || !text) return;
    std::uint8_t frame[SMS_FRAME_SIZE];
    int size = ReaderCodec::encodeSms(station, tagId, messageNumber, now,
                                      reinterpret_cast<const std::uint8_t*>(text),
                                      static_cast<int>(std::strlen(text)), frame);
    sendFrame(frame, size);
}
