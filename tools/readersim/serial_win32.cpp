/*
 * Gives SerialPort its Windows behaviour: it opens a COM port by name, sets it to 115200 8N1 with
 * no flow control, and reads and writes it with blocking calls that the comm time-outs keep short.
 * openPseudoTerminal always fails here with a message that points to --serial. peerHandle_ and
 * peerPath_ are only ever reset.
 */
#include <windows.h>

#include "tools/readersim/serial_port.h"

namespace {

HANDLE asHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::string reason(const std::string& what) {
    return what + " (error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

bool SerialPort::openPseudoTerminal(std::string& error) {
    error = "--serial-pty needs Linux; on Windows use --serial COMn";
    return false;
}

bool SerialPort::open(const std::string& path, std::string& error) {
    close();
    // COM10 and above are only reachable through the device namespace.
    std::string device = path.rfind("\\\\", 0) == 0 ? path : "\\\\.\\" + path;
    // Share mode 0 asks for the port exclusively, so any other opener fails while this handle is
    // held.
    HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        error = reason("cannot open " + path);
        return false;
    }
    DCB line;
    ZeroMemory(&line, sizeof line);
    line.DCBlength = sizeof line;
    bool configured = GetCommState(port, &line) != 0;
    if (configured) {
        line.BaudRate = CBR_115200;
        line.ByteSize = 8;
        line.Parity = NOPARITY;
        line.StopBits = ONESTOPBIT;
        line.fBinary = TRUE;
        line.fParity = FALSE;
        line.fOutxCtsFlow = FALSE;
        line.fOutxDsrFlow = FALSE;
        line.fOutX = FALSE;
        line.fInX = FALSE;
        // DTR and RTS are held asserted, since none of the flow-control settings above make use of
        // them.
        line.fDtrControl = DTR_CONTROL_ENABLE;
        line.fRtsControl = RTS_CONTROL_ENABLE;
        configured = SetCommState(port, &line) != 0;
    }
    if (!configured) {
        error = reason(path + " is not a usable serial line");
        CloseHandle(port);
        return false;
    }
    // Asks for 2048-byte queues each way; the result is not checked.
    SetupComm(port, 2048, 2048);
    // Discards anything left queued by an earlier user before the first read or write.
    PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    handle_ = reinterpret_cast<std::intptr_t>(port);
    return true;
}

void SerialPort::close() {
    if (handle_ != INVALID) CloseHandle(asHandle(handle_));
    handle_ = peerHandle_ = INVALID;
    peerPath_.clear();
}

int SerialPort::read(std::uint8_t* buffer, int capacity, int timeoutMs) {
    if (handle_ == INVALID) return -1;
    // Interval and multiplier at MAXDWORD with a constant: return as soon as any byte is
    // there, or after the constant with nothing.
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    // Set on every call because each call may pass a different time-out; a time-out of zero or
    // less becomes 1 ms.
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(timeoutMs > 0 ? timeoutMs : 1);
    timeouts.WriteTotalTimeoutMultiplier = 0;
    // A write gives up after about one second; WriteFile then reports zero bytes put, and write
    // treats that as a failure.
    timeouts.WriteTotalTimeoutConstant = 1000;
    if (!SetCommTimeouts(asHandle(handle_), &timeouts)) return -1;
    DWORD got = 0;
    if (!ReadFile(asHandle(handle_), buffer, static_cast<DWORD>(capacity), &got, nullptr))
        return -1;
    return static_cast<int>(got);
}

bool SerialPort::write(const std::uint8_t* bytes, int length) {
    int done = 0;
    while (done < length) {
        DWORD put = 0;
        // A write that moves no bytes ends the loop with false rather than retrying forever.
        if (!WriteFile(asHandle(handle_), bytes + done, static_cast<DWORD>(length - done), &put,
                       nullptr) ||
            put == 0)
            return false;
        done += static_cast<int>(put);
    }
    return true;
}
