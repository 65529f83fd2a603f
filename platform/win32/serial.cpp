// Windows half. handle_ is the COM port's handle, opened for overlapped I/O; aux_[0] is the
// manual-reset event of the record every wait and read of the port's one reader uses (it lives
// as long as the port, so a reader thread that outlives several ports needs no event of its
// own); aux_[1] is the manual-reset event interrupt() sets. Each write makes an event of its own.
#include "platform/serial.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace serial {
namespace {

HANDLE asHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

OVERLAPPED recordWith(HANDLE event) {
    OVERLAPPED record;
    ZeroMemory(&record, sizeof record);
    record.hEvent = event;
    return record;
}

// Waits until an overlapped operation this thread started has ended, `wake` is set or `waitMs`
// has passed. One still under way is then cancelled and collected either way, since it refers
// to `record`, its event and the caller's buffer: nothing may go away under it. Another thread
// cannot cancel it (CancelIo reaches only the calling thread's operations), and a port driver
// may keep a read pending even with the read-at-once timeouts (Wine does with a
// pseudo-terminal behind the port), so the waits are the thread's own to end. Returns what
// GetOverlappedResult returns; `done` is the bytes moved.
bool finish(HANDLE port, OVERLAPPED& record, HANDLE wake, DWORD waitMs, DWORD& done) {
    HANDLE events[2] = {record.hEvent, wake};
    if (WaitForMultipleObjects(wake ? 2 : 1, events, FALSE, waitMs) != WAIT_OBJECT_0)
        CancelIo(port);
    return GetOverlappedResult(port, &record, &done, TRUE) != 0;
}

}  // namespace

std::uint32_t enumeratePorts() {
    std::uint32_t mask = 0;
    for (int number = 1; number <= MAX_COM_PORTS; ++number) {
        char path[16];
        std::snprintf(path, sizeof path, "\\\\.\\COM%d", number);
        // Neither reading nor writing, and no sharing: a port another program holds fails.
        HANDLE port = CreateFileA(path, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (port == INVALID_HANDLE_VALUE) continue;
        mask |= 1u << (number - 1);
        CloseHandle(port);
    }
    return mask;
}

bool Port::fail(const char* format, const char* path) {
    DWORD error = GetLastError();
    char what[128];
    std::snprintf(what, sizeof what, format, path);
    std::snprintf(errorText_, sizeof errorText_, "%s (error %lu)", what,
                  static_cast<unsigned long>(error));
    return false;
}

bool Port::open(const char* path) {
    close();
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return fail("%s", "no path");
    }
    // COM10 and above are reachable only through the device namespace.
    char device[MAX_PATH];
    std::snprintf(device, sizeof device, "%s%s",
                  std::strncmp(path, "\\\\", 2) == 0 ? "" : "\\\\.\\", path);
    HANDLE port = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) return fail("cannot open %s", path);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event || !wake) {
        fail("cannot wait on %s", path);
        if (event) CloseHandle(event);
        if (wake) CloseHandle(wake);
        CloseHandle(port);
        return false;
    }
    SetCommMask(port, EV_RXCHAR);
    SetupComm(port, 2048, 2048);
    // A read returns at once with whatever has arrived; a write may take 100 ms a byte + 500 ms.
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 100;
    timeouts.WriteTotalTimeoutConstant = 500;
    SetCommTimeouts(port, &timeouts);
    // Only the four line settings change; flow control and the special characters stay as the
    // driver has them. Some drivers refuse parts of this and still carry bytes, so the open
    // goes on either way; nothing is written back when nothing could be read.
    DCB line;
    ZeroMemory(&line, sizeof line);
    line.DCBlength = sizeof line;
    if (GetCommState(port, &line)) {
        line.BaudRate = CBR_115200;
        line.ByteSize = 8;
        line.Parity = NOPARITY;
        line.StopBits = ONESTOPBIT;
        SetCommState(port, &line);
    }
    PurgeComm(port, PURGE_TXCLEAR | PURGE_RXCLEAR);
    handle_ = reinterpret_cast<std::intptr_t>(port);
    aux_[0] = reinterpret_cast<std::intptr_t>(event);
    aux_[1] = reinterpret_cast<std::intptr_t>(wake);
    lastReadFull_ = false;
    return true;
}

bool Port::openPseudoTerminal() {
    SetLastError(ERROR_NOT_SUPPORTED);
    return fail("%s", "pseudo-terminals exist on Linux only; use a COM port");
}

void Port::close() {
    if (handle_ != NONE) {
        SetCommMask(asHandle(handle_), 0);
        PurgeComm(asHandle(handle_), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
        CloseHandle(asHandle(handle_));
    }
    for (std::intptr_t& event : aux_) {
        if (event != NONE) CloseHandle(asHandle(event));
        event = NONE;
    }
    handle_ = NONE;
    lastReadFull_ = false;
}

int Port::read(std::uint8_t* buffer, int capacity, int timeoutMs) {
    if (handle_ == NONE) return -1;
    HANDLE port = asHandle(handle_);
    HANDLE event = asHandle(aux_[0]);
    HANDLE wake = asHandle(aux_[1]);
    DWORD start = GetTickCount();
    auto remaining = [&]() -> DWORD {
        if (timeoutMs == WAIT_FOREVER) return INFINITE;
        DWORD spent = GetTickCount() - start;
        return spent >= static_cast<DWORD>(timeoutMs) ? 0 : static_cast<DWORD>(timeoutMs) - spent;
    };
    DWORD done = 0;
    // A character event is reported once however many bytes came with it: after a read that
    // filled the buffer the rest is still queued and no new event may come for it, so read
    // again before waiting. The mask the wait reports is not looked at: whatever ended it, the
    // read takes what has arrived.
    if (!lastReadFull_) {
        OVERLAPPED record = recordWith(event);
        DWORD events = 0;
        if (!WaitCommEvent(port, &events, &record)) {
            if (GetLastError() != ERROR_IO_PENDING) return -1;
            finish(port, record, wake, remaining(), done);
        }
    }
    if (WaitForSingleObject(wake, 0) == WAIT_OBJECT_0) return 0;
    OVERLAPPED record = recordWith(event);
    if (!ReadFile(port, buffer, static_cast<DWORD>(capacity), nullptr, &record) &&
        GetLastError() != ERROR_IO_PENDING)
        return -1;
    if (!finish(port, record, wake, remaining(), done) &&
        GetLastError() != ERROR_OPERATION_ABORTED && done == 0)
        return -1;
    lastReadFull_ = static_cast<int>(done) == capacity;
    return static_cast<int>(done);
}

bool Port::write(const std::uint8_t* bytes, int length) {
    if (handle_ == NONE) return false;
    HANDLE port = asHandle(handle_);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event) return false;
    DWORD errors = 0;
    COMSTAT status;
    ClearCommError(port, &errors, &status);
    OVERLAPPED record = recordWith(event);
    DWORD put = 0;
    bool started = WriteFile(port, bytes, static_cast<DWORD>(length), nullptr, &record) ||
                   GetLastError() == ERROR_IO_PENDING;
    bool written = started && finish(port, record, nullptr, WRITE_WAIT_MS, put);
    CloseHandle(event);
    return written && static_cast<int>(put) == length;
}

// The wake event stays set until close, so a read that starts its wait after this returns at
// once as well.
void Port::interrupt() {
    if (aux_[1] != NONE) SetEvent(asHandle(aux_[1]));
}

}  // namespace serial
