// The once-only set-up in front of each platform's lock.
#include "platform/lock.h"
#include "platform/thread.h"

namespace os {

void Lock::init() {
    int expected = UNSET;
    if (state_.compare_exchange_strong(expected, CREATING)) {
        create();
        state_.store(READY);
        return;
    }
    while (state_.load() != READY) sleepMs(1);
}

Lock::~Lock() {
    if (state_.load() == READY) destroy();
}

}  // namespace os
