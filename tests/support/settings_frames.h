// Whole settings frames as the settings tool sends them, for tests that feed a reader end or a
// stream with them.
#pragma once
#include <cstdint>
#include <vector>

#include "protocol/settings_codec.h"

inline std::vector<std::uint8_t> settingsQueryFrame() {
    std::vector<std::uint8_t> frame(SettingsFrame::QUERY_SIZE);
    SettingsFrame::buildQuery(frame.data());
    return frame;
}

// A set frame with all three option bytes `option`, address `ip`, mask 255.255.0.0 and
// gateway 127.0.0.1.
inline std::vector<std::uint8_t> settingsSetFrame(std::uint8_t option, std::uint32_t ip) {
    std::vector<std::uint8_t> frame(SettingsFrame::SET_SIZE);
    SettingsFrame::buildSet({{option, option, option}, ip, 0xFFFF0000, 0x7F000001}, frame.data());
    return frame;
}
