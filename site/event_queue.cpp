/*
 * Keeps events in a fixed ring guarded by one mutex. push writes at slot (head + size) modulo the
 * capacity, and pop reads at head. A condition variable wakes one waiting pop on each push, and
 * wakes all of them on close. A push to a full or closed queue is counted in droppedCount instead
 * of blocking.
 */
#include "site/event_queue.h"

#include <chrono>

// A capacity of zero or less becomes 1, so the ring always has a slot and the modulo never divides
// by zero.
EventQueue::EventQueue(int capacity)
    : ring(static_cast<std::size_t>(capacity > 0 ? capacity : 1)) {}

bool EventQueue::push(const TagEvent& event) {
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (isClosed || size == static_cast<int>(ring.size())) {
            ++droppedCount;
            return false;
        }
        // For example, with capacity 4, head 3 and size 2, the event goes to slot (3 + 2) % 4 = 1.
        ring[static_cast<std::size_t>((head + size) % static_cast<int>(ring.size()))] = event;
        ++size;
    }
    // Notifies after the lock is released, so the woken pop does not immediately block on the
    // mutex.
    ready.notify_one();
    return true;
}

bool EventQueue::pop(TagEvent* event, int timeoutMs) {
    std::unique_lock<std::mutex> hold(mutex);
    ready.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                   [&] { return size > 0 || isClosed; });
    // Reached on timeout, or on close with nothing left; a closed queue still hands out what it
    // holds.
    if (size == 0) return false;
    *event = ring[static_cast<std::size_t>(head)];
    head = (head + 1) % static_cast<int>(ring.size());
    --size;
    return true;
}

void EventQueue::close() {
    {
        std::lock_guard<std::mutex> hold(mutex);
        isClosed = true;
    }
    ready.notify_all();
}

bool EventQueue::closed() {
    std::lock_guard<std::mutex> hold(mutex);
    return isClosed;
}

std::int64_t EventQueue::dropped() {
    std::lock_guard<std::mutex> hold(mutex);
    return droppedCount;
}
