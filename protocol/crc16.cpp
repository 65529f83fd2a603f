#include "protocol/crc16.h"

#include <array>

namespace {

// The two byte tables of the Modbus reference implementation, built at compile time from the
// reflected polynomial: entry i is i shifted right eight times with 0xA001 XOR-ed in after
// every shift that drops a 1 bit; TL takes the low byte, TH the high byte.
constexpr std::uint16_t shifted(unsigned i) {
    unsigned value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xA001u : value >> 1;
    return static_cast<std::uint16_t>(value);
}

template <bool High>
constexpr std::array<std::uint8_t, 256> makeTable() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>(High ? shifted(i) >> 8 : shifted(i) & 0xFF);
    return table;
}

constexpr std::array<std::uint8_t, 256> TL = makeTable<false>();
constexpr std::array<std::uint8_t, 256> TH = makeTable<true>();

static_assert(TL[0] == 0x00 && TL[1] == 0xC1 && TL[2] == 0x81 && TL[3] == 0x40, "TL");
static_assert(TH[0] == 0x00 && TH[1] == 0xC0 && TH[2] == 0xC1 && TH[3] == 0x01, "TH");

}  // namespace

std::uint16_t Crc16(const std::uint8_t* data, int length) {
    std::uint8_t low = 0xFF;
    std::uint8_t high = 0xFF;
    for (int k = 0; k < length; ++k) {
        std::uint8_t i = low ^ data[k];
        low = high ^ TL[i];
        high = TH[i];
    }
    return static_cast<std::uint16_t>(high << 8 | low);
}
