/*
 * Builds the serial line pair for the tests, plus small helpers to use on it. ComPair::make takes
 * the pair named in TAGMON_COM_PAIR when that is set, opening only the far end, and otherwise
 * makes a local one; release closes both.
 */
#include "tests/platform/com_pair.h"

#include <cstdio>
#include <cstdlib>

namespace com_pair {

std::string comPath(int number) {
    return "\\\\.\\COM" + std::to_string(number);
}

Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

Bytes readUpTo(serial::Port& port, std::size_t expected, int capacity) {
    Bytes received;
    Bytes buffer(static_cast<std::size_t>(capacity));
    while (received.size() < expected) {
        int got = port.read(buffer.data(), capacity, QUIET_MS);
        // A failed read, or one that gets nothing within QUIET_MS, ends the loop, so the result
        // can be shorter than expected.
        if (got <= 0) break;
        received.insert(received.end(), buffer.begin(), buffer.begin() + got);
    }
    return received;
}

std::string describe(const LineSettings& s) {
    char text[160];
    std::snprintf(text, sizeof text, "%ld %d%c%d%s%s%s%s", s.baud, s.dataBits, s.parity, s.stopBits,
                  s.hardwareFlow ? " hardware-flow" : "", s.softwareFlow ? " xon/xoff" : "",
                  s.raw ? " raw" : " cooked", s.readsAtOnce ? " reads-at-once" : " reads-wait");
    return text;
}

bool ComPair::make(std::string& reason) {
    const char* pair = std::getenv("TAGMON_COM_PAIR");
    if (!pair) return makeLocal(reason);
    int farNumber = 0;
    if (std::sscanf(pair, "%d,%d", &nearNumber, &farNumber) != 2) {
        reason = std::string("TAGMON_COM_PAIR is not A,B: ") + pair;
        return false;
    }
    // The near port is only numbered here, never opened; the program under test opens it by that
    // number.
    if (!farEnd.open(comPath(farNumber).c_str())) {
        reason = farEnd.errorText();
        return false;
    }
    return true;
}

void ComPair::release() {
    farEnd.close();
    releaseLocal();
}

}  // namespace com_pair
