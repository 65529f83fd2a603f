// Fuzz target for everything the programs decode from the wire: the monitor's UDP frame check
// and the reader messages behind it, readersim's check and decoding of the monitor's requests,
// and the serial settings frame check and reply decoder. Each input is copied into a buffer of
// exactly its size, so AddressSanitizer sees any read past the received bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/frame.h"
#include "protocol/reader_codec.h"
#include "settings/settings_frame.h"
#include "tools/readersim/reader_requests.h"

namespace {

volatile std::uint32_t sink;

void decodeUdp(const ReaderCodec::Received& frame) {
    if (frame.result != ReaderCodec::ACCEPTED) return;
    ReaderCodec::TagReportFields report;
    if (ReaderCodec::decodeTagReport(frame, &report)) {
        sink = report.tagId + static_cast<std::uint32_t>(report.rssi);
        for (int k = 0; k < report.extraCount; ++k) sink = sink + report.extra[k];
    }
    sink = sink + static_cast<std::uint32_t>(ReaderCodec::decodeLoginReply(frame));
}

// What readersim makes of a request, its log line included.
void decodeRequest(const ReaderCodec::Received& frame) {
    if (frame.result != ReaderCodec::ACCEPTED) return;
    ReaderCodec::TextMessageFields message;
    if (ReaderCodec::decodeTextMessage(frame, &message))
        for (int k = 0; k < message.textLength; ++k) sink = sink + message.text[k];
    ReplyPolicy policy;
    policy.checkLogin = true;
    RequestAnswer answer = answerRequest(frame, policy);
    sink = sink + static_cast<std::uint32_t>(answer.description.size()) + answer.resultCode;
}

void decodeSerial(const std::vector<std::uint8_t>& bytes) {
    int size = static_cast<int>(bytes.size());
    SettingsFrame::check(bytes.data(), size);
    SettingsFrame::ReplyFields fields = SettingsFrame::decodeReply(bytes.data(), size);
    for (int k = 0; k < fields.versionLength; ++k) sink = sink + fields.version[k];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048) return 0;
    std::vector<std::uint8_t> raw(data, data + size);
    decodeUdp(Frame::check(raw.data(), static_cast<int>(raw.size())));
    decodeRequest(ReaderCodec::validate(raw.data(), static_cast<int>(raw.size())));
    decodeSerial(raw);

    // The same bytes as type and payload of a frame that passes every check, so the
    // message decoders see inputs a checksum would otherwise keep from them.
    if (size >= 1) {
        std::vector<std::uint8_t> frame(FRAME_HEADER_SIZE + size - 1);
        ReaderCodec::encodeFrame(0, data[0], data + 1, static_cast<int>(size - 1), frame.data(),
                                 static_cast<int>(frame.size()));
        decodeUdp(Frame::check(frame.data(), static_cast<int>(frame.size())));
        decodeRequest(ReaderCodec::validate(frame.data(), static_cast<int>(frame.size())));
    }
    return 0;
}
