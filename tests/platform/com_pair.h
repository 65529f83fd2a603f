// Two ends of one serial line for the tests: the near end is a COM port a program opens by
// number, the far end an open serial::Port the test talks through. Under Wine,
// scripts/wine-com.sh joins two COM ports of the prefix with a null-modem line and names them in
// TAGMON_COM_PAIR; the far end is the second. Elsewhere the far end is a pseudo-terminal made
// here, whose other end is linked as the near COM port in a folder of COM links.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial.h"

namespace com_pair {

using Bytes = std::vector<std::uint8_t>;

// Long enough for bytes to cross a line that passes through a helper process under Wine.
constexpr int QUIET_MS = 1500;

std::string comPath(int number);
// Bytes that differ from their neighbours and do not repeat within 251.
Bytes pattern(std::size_t size);
// Reads until `expected` bytes are in or the line stays quiet for QUIET_MS.
Bytes readUpTo(serial::Port& port, std::size_t expected, int capacity = 1024);

// An open line's settings as the system reports them for the port's handle (com_pair_<os>.cpp).
struct LineSettings {
    long baud = 0;
    int dataBits = 0;
    char parity = '?';         // N, E, O, M or S
    int stopBits = 0;          // 1 or 2 (15 for one and a half)
    bool hardwareFlow = true;  // RTS/CTS or DTR/DSR handshake
    bool softwareFlow = true;  // XON/XOFF
    // Bytes pass unchanged both ways: no echo, line editing, translation, signals or parity
    // marks.
    bool raw = false;
    // A read takes what has arrived and never waits for more.
    bool readsAtOnce = false;
};
std::string describe(const LineSettings& settings);
LineSettings lineSettings(const serial::Port& port);

// Whether a second open of a port that is open already fails, as the exclusive opens promise.
// Wine does not check the sharing mode of device files, so there a port is never exclusive.
bool opensAreExclusive();

class ComPair {
  public:
    ~ComPair() { release(); }
    // False with the reason when this machine offers no line to test on.
    bool make(std::string& reason);
    void release();
    std::string nearPath() const { return comPath(nearNumber); }
    // Leaves the near line, not open, as another program could have left it: 9600 baud, 7 data
    // bits, even parity, two stop bits, and (where the port's own half sets them) flow control,
    // line editing and reads that wait. Returns the settings read back then, so a test can see
    // that they took.
    LineSettings spoilNearLine();

    int nearNumber = 20;
    serial::Port farEnd;

  private:
    // The pseudo-terminal and its link, when this process made them.
    bool makeLocal(std::string& reason);
    void releaseLocal();
    std::string linkFolder_;
};

}  // namespace com_pair
