// Shared by the connection and the tag commands: both send through the one socket.
#pragma once
#include <cstdint>

namespace ReaderConnection {

// Sends the `size` bytes of an encoded frame to the reader's address.
void sendFrame(const std::uint8_t* frame, int size);

}  // namespace ReaderConnection
