/*
 * Pins Crc16 to fixed check values and to a bit-at-a-time restatement of its rule over every byte
 * value, so a wrong entry in its table shows up as a mismatch.
 */
#include "protocol/crc16.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Crc16, CheckValues) {
    struct Case {
        const char* text;
        int length;
        std::uint16_t crc;
    } cases[] = {
        {"123456789", 9, 0x4B37},
        {"abc", 3, 0x5749},
        {"", 0, 0xFFFF},
        {"\0\0", 2, 0xB001},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(c.text), c.length), c.crc) << c.text;
}

// The table-driven form must agree with the bit-by-bit definition on every byte value.
TEST(Crc16, MatchesBitwiseDefinitionOverAllBytes) {
    std::uint8_t data[256];
    for (int i = 0; i < 256; ++i) data[i] = static_cast<std::uint8_t>(255 - i);
    // Reflected rule: start at 0xFFFF, XOR each byte into the low end, then shift right eight
    // times, XORing 0xA001 whenever a 1 bit drops out.
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    EXPECT_EQ(Crc16(data, 256), crc);
}
