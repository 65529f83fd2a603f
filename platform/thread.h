// One OS thread running a plain function with a context pointer (CreateThread on Windows,
// pthreads elsewhere).
#pragma once

namespace os {

struct Thread {
    void* handle = nullptr;
};

// The body gets the context given to startThread, so one function can serve several threads
// and each finds its own state without a global.
using ThreadBody = void (*)(void* context);

// Starts `body(context)` on a new thread with the default stack; a null handle means it failed.
Thread startThread(ThreadBody body, void* context);
// Waits until the thread has ended and releases it; a null handle returns at once.
void joinThread(Thread& thread);

void sleepMs(int milliseconds);

}  // namespace os
