// Waiting for something another thread or process does, with a time limit so a fault fails
// the test instead of hanging it.
#pragma once
#include "platform/thread.h"

// Waits up to `timeoutMs` for `condition` to hold, polling every few milliseconds.
template <typename Condition>
bool eventually(Condition condition, int timeoutMs = 2000) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (condition()) return true;
        os::sleepMs(5);
    }
    return condition();
}
