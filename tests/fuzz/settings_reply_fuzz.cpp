// Fuzz target for what the settings tool decodes from the serial line: the settings frame
// check and the reply decoder (and the set payload the simulated reader reads). Each input is
// copied into a buffer of exactly its size, so AddressSanitizer sees any read past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/settings_codec.h"

namespace {

volatile std::uint32_t sink;

void decode(const std::vector<std::uint8_t>& bytes) {
    int size = static_cast<int>(bytes.size());
    SettingsFrame::Checked checked = SettingsFrame::check(bytes.data(), size);
    if (size >= SettingsFrame::HEADER_SIZE)
        sink =
            sink + static_cast<std::uint32_t>(SettingsFrame::declaredPayloadLength(bytes.data()));
    SettingsFrame::ReplyFields fields = SettingsFrame::decodeReply(bytes.data(), size);
    for (int k = 0; k < fields.optionCount; ++k) sink = sink + fields.options[k];
    for (int k = 0; k < fields.versionLength; ++k) sink = sink + fields.version[k];
    sink = sink + fields.ipAddress + fields.subnetMask + fields.gateway;
    if (checked.result == SettingsFrame::ACCEPTED &&
        size >= SettingsFrame::HEADER_SIZE + SettingsFrame::SET_PAYLOAD_SIZE) {
        SettingsFrame::Settings settings =
            SettingsFrame::decodeSetPayload(bytes.data() + SettingsFrame::HEADER_SIZE);
        sink = sink + settings.ipAddress + settings.options[0];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048) return 0;
    decode(std::vector<std::uint8_t>(data, data + size));

    // The same bytes as type and payload of a frame with a correct checksum, so the reply
    // decoder also sees frames that the check lets through.
    if (size >= 1) {
        std::vector<std::uint8_t> frame(SettingsFrame::HEADER_SIZE + size - 1);
        int built = SettingsFrame::build(data[0], data + 1, static_cast<int>(size - 1),
                                         frame.data(), static_cast<int>(frame.size()));
        if (built > 0) {
            frame.resize(static_cast<std::size_t>(built));
            if (SettingsFrame::check(frame.data(), built).result != SettingsFrame::ACCEPTED)
                std::abort();  // a frame built here must pass its own check
            decode(frame);
        }
    }
    return 0;
}
