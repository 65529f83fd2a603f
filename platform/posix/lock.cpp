/*
 * Backs Lock with a pthread mutex built in place in storage_, with default attributes.
 */
#include "platform/lock.h"

#include <pthread.h>

namespace os {

// Stops the build where a mutex would not fit the 64 bytes of storage_.
static_assert(sizeof(pthread_mutex_t) <= 64, "lock storage too small");

void Lock::create() {
    pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(storage_), nullptr);
}
void Lock::destroy() {
    pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_));
}
void Lock::enter() {
    pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_));
}
void Lock::leave() {
    pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_));
}

}  // namespace os
