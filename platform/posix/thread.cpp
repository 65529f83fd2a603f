#include "platform/thread.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace os {
namespace {

// pthreads carries one pointer to the new thread, so body and context travel together in a
// record the thread frees once it has read it.
struct Start {
    ThreadBody body;
    void* context;
};

void* runBody(void* start) {
    Start copy = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    copy.body(copy.context);
    return nullptr;
}

}  // namespace

Thread startThread(ThreadBody body, void* context) {
    Thread thread;
    Start* start = new Start{body, context};
    pthread_t id;
    if (pthread_create(&id, nullptr, runBody, start) == 0) {
        thread.handle = reinterpret_cast<void*>(id);
    } else {
        delete start;
    }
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
