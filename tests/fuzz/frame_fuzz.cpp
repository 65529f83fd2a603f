// Fuzz target for what the monitor decodes from the network: the UDP frame check and the
// reader messages behind it. Each input is copied into a buffer of exactly its size, so
// AddressSanitizer sees any read past the received bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/frame.h"
#include "protocol/reader_messages.h"

namespace {

volatile std::uint32_t sink;

void decodeUdp(const Frame::Received& frame) {
    if (frame.result != Frame::ACCEPTED) return;
    TagReportFields report;
    if (decodeTagReport(frame, &report)) {
        sink = report.tagId + static_cast<std::uint32_t>(report.rssi);
        for (int k = 0; k < report.extraCount; ++k) sink = sink + report.extra[k];
    }
    sink = sink + static_cast<std::uint32_t>(decodeLoginResult(frame));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048) return 0;
    std::vector<std::uint8_t> raw(data, data + size);
    decodeUdp(Frame::check(raw.data(), static_cast<int>(raw.size())));

    // The same bytes as type and payload of a frame that passes every check, so the
    // message decoders see inputs a checksum would otherwise keep from them.
    if (size >= 1) {
        std::vector<std::uint8_t> frame(FRAME_HEADER_SIZE + size - 1);
        Frame::writeHeader(frame.data(), 0, data[0], static_cast<int>(size - 1));
        std::copy(data + 1, data + size, frame.begin() + FRAME_HEADER_SIZE);
        Frame::writeChecksum(frame.data());
        decodeUdp(Frame::check(frame.data(), static_cast<int>(frame.size())));
    }
    return 0;
}
