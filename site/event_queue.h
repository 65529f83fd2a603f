// Events on their way from the receive thread (sightings) and the ticking thread (changes) to
// the writer thread. The queue is bounded: when the output stalls it fills, further events are
// dropped and counted, and neither memory nor the link's threads are held up.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "site/tag_event.h"

class EventQueue {
  public:
    explicit EventQueue(int capacity);

    // False (and counted) when the queue is full or closed.
    bool push(const TagEvent& event);
    // Waits up to `timeoutMs` for an event; false when none came or the queue is closed and
    // empty.
    bool pop(TagEvent* event, int timeoutMs);
    // Wakes the writer; what is queued can still be popped.
    void close();
    bool closed();
    std::int64_t dropped();

  private:
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<TagEvent> ring;  // allocated once
    int head = 0;
    int size = 0;
    bool isClosed = false;
    std::int64_t droppedCount = 0;
};
