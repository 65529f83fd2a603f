// The state byte of a tag report, as the reader sends it and as the tag table keeps it: bit 0
// is the low-battery flag, bits 7..5 count the extra bytes that follow it; the other bits mean
// nothing to this system. Every reader of the byte asks these, so its layout lives here alone.
#pragma once
#include <cstdint>

constexpr int STATE_EXTRA_SHIFT = 5;
constexpr std::uint8_t STATE_LOW_BATTERY = 0x01;
// Three bits of count: a report carries at most seven extra bytes, and a record keeps as many.
constexpr int TAG_EXTRA_MAX = 0xFF >> STATE_EXTRA_SHIFT;

namespace TagState {

constexpr bool isLowBattery(std::uint8_t state) {
    return (state & STATE_LOW_BATTERY) != 0;
}

constexpr int extraCount(std::uint8_t state) {
    return state >> STATE_EXTRA_SHIFT;
}

// The state byte of a report with `extraCount` (0..TAG_EXTRA_MAX) extra bytes.
constexpr std::uint8_t encode(int extraCount, bool lowBattery) {
    return static_cast<std::uint8_t>(extraCount << STATE_EXTRA_SHIFT |
                                     (lowBattery ? STATE_LOW_BATTERY : 0));
}

}  // namespace TagState

static_assert(TAG_EXTRA_MAX == 7 && TagState::extraCount(TagState::encode(7, true)) == 7 &&
                  TagState::isLowBattery(TagState::encode(0, true)),
              "state byte layout");
