#include "platform/thread.h"

#include <windows.h>

namespace os {
namespace {

DWORD WINAPI runBody(LPVOID body) {
    reinterpret_cast<ThreadBody>(body)();
    return 0;
}

}  // namespace

Thread startThread(ThreadBody body) {
    Thread thread;
    thread.handle = CreateThread(nullptr, 0, runBody, reinterpret_cast<LPVOID>(body), 0, nullptr);
    return thread;
}

void joinThread(Thread& thread) {
    if (!thread.handle) return;
    WaitForSingleObject(thread.handle, INFINITE);
    CloseHandle(thread.handle);
    thread.handle = nullptr;
}

void sleepMs(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

}  // namespace os
