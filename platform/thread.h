// One OS thread running a plain function (CreateThread on Windows, pthreads elsewhere).
#pragma once

namespace os {

struct Thread {
    void* handle = nullptr;
};

using ThreadBody = void (*)();

// Starts `body` on a new thread with the default stack; a null handle means it failed.
Thread startThread(ThreadBody body);
// Waits until the thread has ended and releases it; a null handle returns at once.
void joinThread(Thread& thread);

void sleepMs(int milliseconds);

}  // namespace os
