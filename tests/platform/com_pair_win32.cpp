#include <windows.h>

#include "tests/platform/com_pair.h"

namespace com_pair {

bool opensAreExclusive() {
    HMODULE system = GetModuleHandleA("ntdll.dll");
    return !(system && GetProcAddress(system, "wine_get_version"));
}

// A Windows program cannot make a line of its own here: the COM ports come from outside.
bool ComPair::makeLocal(std::string& reason) {
    reason = "no COM pair: run through scripts/wine-com.sh, which sets TAGMON_COM_PAIR";
    return false;
}

void ComPair::releaseLocal() {}

namespace {

LineSettings settingsOf(HANDLE port) {
    LineSettings line;
    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts;
    if (!GetCommState(port, &dcb) || !GetCommTimeouts(port, &timeouts)) return line;
    line.baud = static_cast<long>(dcb.BaudRate);
    line.dataBits = dcb.ByteSize;
    line.parity = "NOEMS"[dcb.Parity <= SPACEPARITY ? dcb.Parity : 0];
    line.stopBits = dcb.StopBits == ONESTOPBIT ? 1 : dcb.StopBits == TWOSTOPBITS ? 2 : 15;
    line.hardwareFlow = dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fDsrSensitivity ||
                        dcb.fDtrControl == DTR_CONTROL_HANDSHAKE ||
                        dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    line.softwareFlow = dcb.fOutX || dcb.fInX;
    line.raw = dcb.fBinary && !dcb.fParity && !dcb.fNull && !dcb.fErrorChar;
    line.readsAtOnce = timeouts.ReadIntervalTimeout == MAXDWORD &&
                       timeouts.ReadTotalTimeoutMultiplier == 0 &&
                       timeouts.ReadTotalTimeoutConstant == 0;
    return line;
}

}  // namespace

LineSettings lineSettings(const serial::Port& port) {
    return settingsOf(reinterpret_cast<HANDLE>(port.nativeHandle()));
}

// The four line settings and the timeouts only: the port's Windows half leaves flow control and
// the special characters as the driver has them, so spoiling those would spoil the line for
// good.
LineSettings ComPair::spoilNearLine() {
    LineSettings line;
    HANDLE port = CreateFileA(nearPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) return line;
    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(port, &dcb)) {
        dcb.BaudRate = CBR_9600;
        dcb.ByteSize = 7;
        dcb.Parity = EVENPARITY;
        dcb.StopBits = TWOSTOPBITS;
        SetCommState(port, &dcb);
    }
    COMMTIMEOUTS waiting = {0, 0, 0, 0, 0};
    SetCommTimeouts(port, &waiting);
    line = settingsOf(port);
    CloseHandle(port);
    return line;
}

}  // namespace com_pair
