#include "platform/file_lock.h"

#include <windows.h>

#include <cstdint>

namespace os {

namespace {

// Windows locks are mandatory for the bytes they cover, so the lock takes one byte far past
// any file's end, where no reader or writer of the contents ever looks.
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFF0;

}  // namespace

FileLock::~FileLock() {
    unlock();
}

bool FileLock::tryLock(const std::string& path, bool* held, std::string* error) {
    unlock();
    *held = false;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot open (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    OVERLAPPED at{};
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        DWORD why = GetLastError();
        CloseHandle(file);
        if (why == ERROR_LOCK_VIOLATION || why == ERROR_IO_PENDING) {
            *held = true;
            *error = "held by another writer";
        } else {
            *error = "cannot lock (error " + std::to_string(why) + ")";
        }
        return false;
    }
    handle_ = static_cast<long long>(reinterpret_cast<std::intptr_t>(file));
    return true;
}

void FileLock::unlock() {
    if (handle_ < 0) return;
    // Closing the handle releases the lock it holds.
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle_)));
    handle_ = -1;
}

}  // namespace os
