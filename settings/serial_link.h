// The byte link between the settings tool and the reader's serial settings port: a reader
// thread appends whatever arrives to a 512-byte receive buffer, and the window's 10 ms timer
// takes what the buffer holds on every tenth tick.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/lock.h"
#include "platform/serial.h"
#include "platform/thread.h"
#include "settings/settings_link.h"

class SerialLink final : public SettingsLink {
  public:
    static constexpr std::uint32_t READ_CHUNK = 1024;

    SerialLink();
    // Closes the port and ends the reader thread, so neither outlives the link.
    ~SerialLink() override;
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    std::uint32_t enumerateComPorts() override;
    bool openPort(const char* path) override;
    void writePort(const std::uint8_t* bytes, std::uint32_t length) override;
    void closePort() override;
    bool isOpen() override;
    void startReaderThread() override;
    std::uint32_t takeReceived(std::uint8_t out[RECEIVE_CAPACITY]) override;

  private:
    static void runReaderThread(void* context);
    void readLoop();
    bool enterPort();
    void leavePort(const std::uint8_t* bytes, std::uint32_t count);
    bool readerBusy();

    serial::Port port_;
    os::Lock lock_;

    // Guarded by lock_: the receive buffer and count, whether the reader thread may begin a
    // port operation, and whether it is inside one. The user-interface thread closes the port
    // only once the reader is out, so no handle is ever closed under a wait or a read.
    std::uint8_t receiveBuffer_[RECEIVE_CAPACITY];
    std::uint32_t receiveCount_ = 0;
    bool portUsable_ = false;
    bool readerInPort_ = false;

    // Set by the destructor once the port is closed: the idling reader thread ends.
    std::atomic<bool> quitting_{false};

    // The reader thread's own.
    std::uint8_t readBuffer_[2 * READ_CHUNK];

    // The user-interface thread's own.
    os::Thread readerThread_;
};
