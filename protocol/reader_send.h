// Shared by the connection and the tag commands: both send through the one socket.
#pragma once
#include <cstdint>

namespace ReaderConnection {

// Sends the 10 + N bytes of a built frame to the reader's address.
void sendFrame(const std::uint8_t* frame);

}  // namespace ReaderConnection
