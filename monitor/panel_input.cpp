// The panel's reading of numbers that the operator typed: as forgiving as the C library's
// conversions (blanks, sign, digits up to the first other character, 0 when there are none),
// but saturating instead of overflowing, or refusing what is out of range.
#include <cstdint>

#include "monitor/monitor_panel.h"

namespace {

// Sign and magnitude of the number at the start of `text`. The magnitude stops growing past
// 2^32, which is beyond every limit the callers check, so it never overflows.
struct Digits {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

constexpr std::uint64_t MAGNITUDE_CAP = std::uint64_t{1} << 32;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

Digits readDigits(const char* text) {
    Digits digits;
    if (text == nullptr) return digits;
    while (isBlank(*text)) ++text;
    if (*text == '+' || *text == '-') digits.negative = *text++ == '-';
    for (; *text >= '0' && *text <= '9'; ++text) {
        std::uint64_t next = digits.magnitude * 10 + static_cast<std::uint64_t>(*text - '0');
        digits.magnitude = next < MAGNITUDE_CAP ? next : MAGNITUDE_CAP;
    }
    return digits;
}

constexpr std::uint64_t SIGNED_MAGNITUDE_MAX = 0x7FFFFFFF;
constexpr std::uint64_t SIGNED_NEGATIVE_MAGNITUDE_MAX = 0x80000000;

bool fitsSigned(const Digits& digits) {
    return digits.magnitude <=
           (digits.negative ? SIGNED_NEGATIVE_MAGNITUDE_MAX : SIGNED_MAGNITUDE_MAX);
}

std::int32_t saturatedSigned(const Digits& digits) {
    if (digits.negative) {
        if (digits.magnitude >= SIGNED_NEGATIVE_MAGNITUDE_MAX) return INT32_MIN;
        return -static_cast<std::int32_t>(digits.magnitude);
    }
    if (digits.magnitude > SIGNED_MAGNITUDE_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(digits.magnitude);
}

}  // namespace

std::int32_t MonitorPanel::parseSigned(const char* text) {
    return saturatedSigned(readDigits(text));
}

bool MonitorPanel::parseSignedInRange(const char* text, std::int32_t* value) {
    Digits digits = readDigits(text);
    if (!fitsSigned(digits)) return false;
    *value = saturatedSigned(digits);
    return true;
}

std::uint32_t MonitorPanel::parseUnsigned(const char* text) {
    Digits digits = readDigits(text);
    // Like strtoul: a magnitude out of range gives the maximum whatever the sign.
    if (digits.magnitude > UINT32_MAX) return UINT32_MAX;
    std::uint32_t value = static_cast<std::uint32_t>(digits.magnitude);
    return digits.negative ? 0u - value : value;
}
