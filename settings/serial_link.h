// The byte link between the settings tool and the reader's serial settings port. One link per
// process: a reader thread appends whatever arrives to a 512-byte receive buffer, and the
// window's 10 ms timer takes what the buffer holds on every tenth tick. The link knows nothing
// of frames: it moves bytes.
#pragma once
#include <cstdint>

#include "protocol/settings_codec.h"

namespace SerialLink {

// Room for the longest settings frame.
constexpr std::uint32_t RECEIVE_CAPACITY = SettingsFrame::FRAME_MAX;
constexpr std::uint32_t READ_CHUNK = 1024;
constexpr std::uint32_t POLL_TICKS = 10;
constexpr int MAX_PORTS = 32;

// Bit k is set when COM(k+1) could be opened exclusively right now; ports held by another
// program are left out.
std::uint32_t enumerateComPorts();

// Opens the full device path ("\\\\.\\COM3", or a tty path on POSIX) at 115200 8N1 for
// overlapped I/O, closing any port that was open. A null path or a failed open returns false
// and leaves the link closed. Bytes still in the receive buffer from an earlier port are
// discarded, so the first reply after an open starts the buffer.
bool openPort(const char* path);

// Sends all bytes; returns when the write completed or after at most 1000 ms. Does nothing
// when no port is open.
void writePort(const std::uint8_t* bytes, std::uint32_t length);

// Closes the port if one is open; a reader thread waiting on it falls back to idling.
void closePort();

bool isOpen();

// Starts the reader thread; once per process (later calls do nothing).
void startReaderThread();

// Copies the bytes received since the last take into `out` and empties the buffer, as one
// step against the reader thread's appends. Returns the count, 0..RECEIVE_CAPACITY.
std::uint32_t takeReceived(std::uint8_t out[RECEIVE_CAPACITY]);

// The poll counter: resetPoll() after an open or a send; pollTick() on each timer tick
// returns true on every tenth tick, when the caller parses what takeReceived gives.
void resetPoll();
bool pollTick();

}  // namespace SerialLink
