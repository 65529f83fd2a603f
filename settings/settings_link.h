// What the settings window needs of its byte link to the reader's serial settings port: the
// ports to offer, opening and closing one, bytes out, the bytes that came in since the last
// take, and the poll rhythm of the window's timer. SerialLink is the real link; the window
// tests use one with no port behind it. A link moves bytes and knows nothing of frames.
#pragma once
#include <cstdint>

#include "protocol/settings_codec.h"

class SettingsLink {
  public:
    // Room for the longest settings frame.
    static constexpr std::uint32_t RECEIVE_CAPACITY = SettingsFrame::FRAME_MAX;
    static constexpr std::uint32_t POLL_TICKS = 10;
    static constexpr int MAX_PORTS = 32;

    virtual ~SettingsLink() = default;

    // Bit k is set when COM(k+1) could be opened exclusively right now; ports held by another
    // program are left out.
    virtual std::uint32_t enumerateComPorts() = 0;

    // Opens the full device path ("\\\\.\\COM3", or a tty path on POSIX) at 115200 8N1 for
    // overlapped I/O, closing any port that was open. A null path or a failed open returns
    // false and leaves the link closed. Bytes still in the receive buffer from an earlier port
    // are discarded, so the first reply after an open starts the buffer.
    virtual bool openPort(const char* path) = 0;

    // Sends all bytes; returns when the write completed or after at most 1000 ms. Does nothing
    // when no port is open.
    virtual void writePort(const std::uint8_t* bytes, std::uint32_t length) = 0;

    // Closes the port if one is open; a reader thread waiting on it falls back to idling.
    virtual void closePort() = 0;

    virtual bool isOpen() = 0;

    // Starts the reader thread; later calls do nothing.
    virtual void startReaderThread() = 0;

    // Copies the bytes received since the last take into `out` and empties the buffer, as one
    // step against the reader thread's appends. Returns the count, 0..RECEIVE_CAPACITY.
    virtual std::uint32_t takeReceived(std::uint8_t out[RECEIVE_CAPACITY]) = 0;

    // The poll counter, the user-interface thread's: resetPoll() after an open or a send;
    // pollTick() on each timer tick returns true on every tenth tick, when the caller parses
    // what takeReceived gives.
    void resetPoll() { pollCounter_ = 0; }
    bool pollTick() {
        if (++pollCounter_ < POLL_TICKS) return false;
        pollCounter_ = 0;
        return true;
    }

  private:
    std::uint32_t pollCounter_ = 0;
};
