// The sound-and-light alert, the command both monitors send to one tag through the reader.
#include "protocol/reader_codec.h"
#include "protocol/reader_connection.h"
#include "protocol/trace.h"

void ReaderConnection::sendTagAlert(std::int32_t station, std::uint32_t tagId, int action) {
    if (isLoggedIn() == 0) return;
    std::uint8_t frame[ALERT_FRAME_SIZE];
    int size = ReaderCodec::encodeTagAlert(station, tagId, action, frame);
    trace("\r\nlable Ser Req  %d:", static_cast<int>(tagId));
    sendFrame(frame, size);
}
