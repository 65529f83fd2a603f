// A settings link with no port behind it: the tests choose which ports exist and whether an
// open succeeds, play the reader by putting bytes in the receive buffer, and read what was
// written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings_link.h"

class FakeSerialLink : public SettingsLink {
  public:
    using Bytes = std::vector<std::uint8_t>;

    // Back to a closed link whose enumeration reports `portMask`.
    void reset(std::uint32_t portMask);
    void failOpens(bool fail) { failOpens_ = fail; }

    // As if the reader thread had appended these bytes (beyond 512 they are dropped).
    void receive(const Bytes& bytes);

    // Every writePort while a port was open, one entry per call.
    const std::vector<Bytes>& writes() const { return writes_; }
    void forgetWrites() { writes_.clear(); }
    // The path of the last successful open.
    const std::string& openedPath() const { return openedPath_; }
    int openAttempts() const { return openAttempts_; }
    bool readerThreadStarted() const { return readerStarted_; }

    std::uint32_t enumerateComPorts() override { return portMask_; }
    bool openPort(const char* path) override;
    void writePort(const std::uint8_t* bytes, std::uint32_t length) override;
    void closePort() override { open_ = false; }
    bool isOpen() override { return open_; }
    void startReaderThread() override { readerStarted_ = true; }
    std::uint32_t takeReceived(std::uint8_t out[RECEIVE_CAPACITY]) override;

  private:
    std::uint32_t portMask_ = 0;
    bool failOpens_ = false;
    bool open_ = false;
    bool readerStarted_ = false;
    int openAttempts_ = 0;
    std::string openedPath_;
    Bytes received_;
    std::vector<Bytes> writes_;
};
