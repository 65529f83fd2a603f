// The simulator's end of the reader's serial settings line, 115200 8N1 raw. On Linux it is a
// tty it opens or a pseudo-terminal it creates; on Windows a COM port.
#pragma once
#include <cstdint>
#include <string>

class SerialPort {
  public:
    SerialPort() = default;
    ~SerialPort() { close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Creates a pseudo-terminal; peerPath() then names the end a settings tool opens.
    bool openPseudoTerminal(std::string& error);
    // Opens an existing tty, or a COM port by name ("COM3").
    bool open(const std::string& path, std::string& error);
    void close();
    bool isOpen() const { return handle_ != INVALID; }
    const std::string& peerPath() const { return peerPath_; }

    // Waits up to `timeoutMs` for bytes: returns how many arrived (0 on time-out), -1 if the
    // port failed.
    int read(std::uint8_t* buffer, int capacity, int timeoutMs);
    // Writes all bytes; false if the port failed.
    bool write(const std::uint8_t* bytes, int length);

  private:
    static constexpr std::intptr_t INVALID = -1;
    std::intptr_t handle_ = INVALID;
    std::intptr_t peerHandle_ = INVALID;  // the pty's other end, held open (Linux)
    std::string peerPath_;
};
