// A serial line at 115200 baud, 8 data bits, no parity, one stop bit, carrying raw bytes. The
// Windows half opens COM ports for overlapped I/O; the POSIX half uses termios on a tty and can
// also create a pseudo-terminal. Both halves reach COM ports by number (see enumeratePorts).
#pragma once
#include <cstdint>

namespace serial {

constexpr int MAX_COM_PORTS = 32;
constexpr int WAIT_FOREVER = -1;
// The longest a write may take before it is given up.
constexpr int WRITE_WAIT_MS = 1000;

// Bit k (bit 0 the least significant) is set when COM(k+1) can be opened exclusively right now:
// a port another program holds open is left out.
std::uint32_t enumeratePorts();

// One open line. open, close, write and interrupt belong to one thread; read may run on another
// thread at the same time as write and interrupt, but never across open or close.
class Port {
  public:
    Port() = default;
    ~Port() { close(); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // Opens the line exclusively by its device path ("\\\\.\\COM3"; "COM3" alone also does) and
    // sets 115200 8N1, dropping whatever the driver still had queued. Closes any line this port
    // had open first. False, with errorText() saying why, when it cannot be opened.
    bool open(const char* path);
    // Creates a pseudo-terminal and holds its other end open, so that the line stays up while
    // no program has it; peerPath() names that end. POSIX only: fails on Windows.
    bool openPseudoTerminal();
    // Stops waiting for line events, discards both directions' queues and closes the line.
    void close();

    bool isOpen() const { return handle_ != NONE; }
    const char* peerPath() const { return peerPath_; }
    const char* errorText() const { return errorText_; }
    // The system's handle (Windows) or descriptor (POSIX) of the open line, for looking at the
    // line from outside the port: tests read its settings back through it.
    std::intptr_t nativeHandle() const { return handle_; }

    // Waits until bytes have arrived (at most `timeoutMs`, or WAIT_FOREVER), then reads what has
    // arrived, at most `capacity`. Returns the count; 0 when the wait ended without bytes (time
    // out, interrupt(), a line without carrier); -1 when the line failed or is not open.
    int read(std::uint8_t* buffer, int capacity, int timeoutMs);
    // Sends all bytes, giving up after WRITE_WAIT_MS; true when every byte went out.
    bool write(const std::uint8_t* bytes, int length);
    // Ends a read() waiting in another thread, and every read after it until close(): they
    // return at once without bytes.
    void interrupt();

  private:
    static constexpr std::intptr_t NONE = -1;
    bool fail(const char* format, const char* path);

    // What each half keeps here is listed at the top of its file.
    std::intptr_t handle_ = NONE;
    std::intptr_t aux_[2] = {NONE, NONE};
    std::intptr_t peer_ = NONE;
    bool lastReadFull_ = false;
    char peerPath_[64] = "";
    char errorText_[192] = "";
};

}  // namespace serial
