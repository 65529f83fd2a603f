#include "platform/thread.h"

#include <windows.h>

namespace os {
namespace {

// CreateThread carries one pointer to the new thread, so body and context travel together in
// a record the thread frees once it has read it.
struct Start {
    ThreadBody body;
    void* context;
};

DWORD WINAPI runBody(LPVOID start) {
    Start copy = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    copy.body(copy.context);
    return 0;
}

}  // namespace

Thread startThread(ThreadBody body, void* context) {
    Thread thread;
    Start* start = new Start{body, context};
    thread.handle = CreateThread(nullptr, 0, runBody, start, 0, nullptr);
    if (!thread.handle) delete start;
    return thread;
}

void joinThread(Thread& thread) {
    if (!thread.handle) return;
    WaitForSingleObject(thread.handle, INFINITE);
    CloseHandle(thread.handle);
    thread.handle = nullptr;
}

void sleepMs(int milliseconds) {
    Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace os
