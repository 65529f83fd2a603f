#include "platform/thread.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace os {
namespace {

void* runBody(void* body) {
    reinterpret_cast<ThreadBody>(body)();
    return nullptr;
}

}  // namespace

Thread startThread(ThreadBody body) {
    pthread_t id;
    Thread thread;
    if (pthread_create(&id, nullptr, runBody, reinterpret_cast<void*>(body)) == 0)
        thread.handle = reinterpret_cast<void*>(id);
    return thread;
}

void joinThread(Thread& thread) {
    if (!thread.handle) return;
    pthread_join(reinterpret_cast<pthread_t>(thread.handle), nullptr);
    thread.handle = nullptr;
}

void sleepMs(int milliseconds) {
    timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

}  // namespace os
