// The sound-and-light alert, the command both monitors send to one tag through the reader.
#include "protocol/frame.h"
#include "protocol/reader_connection.h"
#include "protocol/reader_send.h"
#include "protocol/trace.h"

namespace ReaderConnection {
namespace {

constexpr int ALERT_PAYLOAD = 7;

}  // namespace

std::uint8_t* writeStationAndTag(std::uint8_t* out, std::int32_t station, std::uint32_t tagId) {
    *out++ = static_cast<std::uint8_t>(station);
    *out++ = static_cast<std::uint8_t>(tagId >> 24);
    *out++ = static_cast<std::uint8_t>(tagId >> 16);
    *out++ = static_cast<std::uint8_t>(tagId >> 8);
    *out++ = static_cast<std::uint8_t>(tagId);
    return out;
}

void sendTagAlert(std::int32_t station, std::uint32_t tagId, int action) {
    if (isLoggedIn() == 0) return;
    std::uint8_t frame[FRAME_HEADER_SIZE + ALERT_PAYLOAD] = {};
    Frame::writeHeader(frame, FLAGS_COMMAND, TagAlertRequest, ALERT_PAYLOAD);
    std::uint8_t* out = writeStationAndTag(frame + FRAME_HEADER_SIZE, station, tagId);
    *out++ = 1;
    *out = static_cast<std::uint8_t>(action);
    Frame::writeChecksum(frame);
    trace("\r\nlable Ser Req  %d:", static_cast<int>(tagId));
    sendFrame(frame);
}

}  // namespace ReaderConnection
