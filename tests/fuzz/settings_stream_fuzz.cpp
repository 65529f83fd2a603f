// Fuzz target for the serial settings line: the stream that cuts arriving bytes into settings
// frames (at both ends of the line), and the simulated reader's device that answers them. The input
// is cut at each 0xFD byte into pieces; each piece goes on the line as noise and then as a frame
// with a correct checksum (type its first byte, payload the rest), in reads of a few bytes, so the
// stream meets split magics, noise that looks like a header and whole frames alike.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/settings_codec.h"
#include "protocol/settings_stream.h"
#include "tools/readersim/settings_device.h"

namespace {

void drain(SettingsStream& stream, SettingsDevice& device) {
    SettingsStream::Frame frame;
    std::vector<std::uint8_t> reply;
    std::string description;
    for (;;) {
        SettingsStream::Result result = stream.next(frame);
        if (result == SettingsStream::NEED_MORE) return;
        if (result != SettingsStream::FRAME) continue;
        // A frame handed out is whole, passes the check and ends where its length field says.
        SettingsFrame::Checked checked = SettingsFrame::check(frame.bytes, frame.size);
        if (checked.result != SettingsFrame::ACCEPTED || checked.type != frame.type ||
            frame.size !=
                SettingsFrame::HEADER_SIZE + SettingsFrame::declaredPayloadLength(frame.bytes))
            std::abort();
        device.respond(frame, reply, description);
    }
}

void feed(SettingsStream& stream, SettingsDevice& device, const std::vector<std::uint8_t>& bytes,
          std::size_t readSize) {
    for (std::size_t at = 0; at < bytes.size(); at += readSize) {
        std::size_t length = std::min(readSize, bytes.size() - at);
        // Copied so AddressSanitizer sees a read past the bytes of one read.
        std::vector<std::uint8_t> read(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        // The stream holds one longest frame: what it cannot take yet waits for a drain, after
        // which there is always room again.
        for (int taken = 0; taken < static_cast<int>(read.size());) {
            int more = stream.append(read.data() + taken, static_cast<int>(read.size()) - taken);
            if (more == 0) std::abort();
            taken += more;
            drain(stream, device);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    SettingsStream stream;
    SettingsDevice device(SettingsFrame::Settings{{1, 2, 3}, 0x7F000001, 0xFF000000, 0x7F000001},
                          "sim");
    std::size_t start = 0;
    for (std::size_t at = 0; at <= size; ++at) {
        if (at < size && data[at] != 0xFD) continue;
        std::vector<std::uint8_t> piece(data + start, data + at);
        std::size_t readSize = 1 + (piece.empty() ? 0 : piece.back() % 7);
        feed(stream, device, piece, readSize);
        if (!piece.empty()) {
            std::vector<std::uint8_t> frame(SettingsFrame::HEADER_SIZE + piece.size());
            int built =
                SettingsFrame::build(piece[0], piece.data() + 1, static_cast<int>(piece.size() - 1),
                                     frame.data(), static_cast<int>(frame.size()));
            frame.resize(built > 0 ? static_cast<std::size_t>(built) : 0);
            feed(stream, device, frame, readSize);
        }
        start = at + 1;
    }
    stream.takeSkipped();
    return 0;
}
