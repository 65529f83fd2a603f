// Shared by the connection and the tag commands: both send through the one socket.
#pragma once
#include <cstdint>

namespace ReaderConnection {

// Sends the 10 + N bytes of a built frame to the reader's address.
void sendFrame(const std::uint8_t* frame);

// Writes the station byte and the big-endian tag id that open both tag commands' payloads;
// returns the position after them.
std::uint8_t* writeStationAndTag(std::uint8_t* out, std::int32_t station, std::uint32_t tagId);

}  // namespace ReaderConnection
