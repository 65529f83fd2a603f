// Multi-byte payload fields of the reader protocol travel big-endian; the codec's own files
// share these two.
#pragma once
#include <cstdint>

namespace ReaderCodec {

inline void putTagId(std::uint8_t* at, std::uint32_t tagId) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(tagId >> (24 - 8 * k));
}

inline std::uint32_t getTagId(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
           static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

}  // namespace ReaderCodec
