// The monitor's check of a received datagram, in the reader's order: size, magic, length,
// checksum. Beyond the codec's validation it holds that ten bytes or fewer are no frame (a
// failed receive lands there too) and traces the reason of every other drop.
#pragma once
#include <cstdint>

#include "protocol/reader_codec.h"

namespace Frame {

// `size` is what the receive call returned (negative on error).
ReaderCodec::Received check(const std::uint8_t* datagram, int size);

}  // namespace Frame
