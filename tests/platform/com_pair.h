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

    int nearNumber = 20;
    serial::Port farEnd;

  private:
    // The pseudo-terminal and its link, when this process made them.
    bool makeLocal(std::string& reason);
    void releaseLocal();
    std::string linkFolder_;
};

}  // namespace com_pair
