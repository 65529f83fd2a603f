// Fuzz target for what the simulated reader decodes from the monitor: the request check and
// the answers that read login, alert and text-message payloads (the text decoded for the log).
// Each input is copied into a buffer of exactly its size, so AddressSanitizer sees any read
// past the received bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/reader_codec.h"
#include "tools/readersim/reader_requests.h"

namespace {

volatile std::size_t sink;

void answer(const std::vector<std::uint8_t>& datagram) {
    ReaderCodec::Received frame =
        ReaderCodec::validate(datagram.data(), static_cast<int>(datagram.size()));
    if (frame.result != ReaderCodec::ACCEPTED) return;
    ReaderCodec::SmsFields message;
    if (ReaderCodec::decodeSms(frame, &message))
        for (int k = 0; k < message.textLength; ++k) sink = sink + message.text[k];
    ReplyPolicy lenient;
    ReplyPolicy strict;
    strict.checkLogin = true;
    strict.rejectAlerts = true;
    strict.rejectSms = true;
    for (const ReplyPolicy* policy : {&lenient, &strict}) {
        RequestAnswer answered = answerRequest(frame, *policy);
        sink = sink + answered.description.size() + answered.resultCode;
        if (answered.reply) {
            std::uint8_t reply[REPLY_FRAME_SIZE];
            sink = sink + static_cast<std::size_t>(ReaderCodec::encodeReply(
                              answered.replyType, answered.resultCode, reply));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048) return 0;
    answer(std::vector<std::uint8_t>(data, data + size));

    // The same bytes as type and payload of a frame that passes every check, so the answers
    // see payloads a checksum would otherwise keep from them.
    if (size >= 1) {
        std::vector<std::uint8_t> frame(FRAME_HEADER_SIZE + size - 1);
        ReaderCodec::encodeFrame(0, data[0], data + 1, static_cast<int>(size - 1), frame.data(),
                                 static_cast<int>(frame.size()));
        answer(frame);
    }
    return 0;
}
