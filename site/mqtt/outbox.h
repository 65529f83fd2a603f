// What waits for the broker: place events, which go out in order and must not be lost while
// there is room, and tag states, which only say "publish this tag's latest state". A state
// already waiting is not queued twice (it is rendered when it goes out, so it is the latest
// anyway). The outbox is bounded: when it is full the oldest waiting state goes first, and only
// when no state waits is an event refused. Every drop is counted. Pure: fixed storage made once,
// no lock, no I/O.
#pragma once
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "site/tag_event.h"

namespace site::mqtt {

struct OutboxItem {
    bool isEvent = false;
    TagEvent event{};         // when isEvent
    std::uint32_t tagId = 0;  // when a state
};

class Outbox {
  public:
    explicit Outbox(int capacity);

    // False when the event was dropped.
    bool pushEvent(const TagEvent& event);
    // False when the state was already waiting or was dropped.
    bool pushState(std::uint32_t tagId);
    // The oldest item, event or state, in the order pushed.
    bool pop(OutboxItem* item);

    int size() const { return events_.size + states_.size; }
    int capacity() const { return capacity_; }
    int peak() const { return peak_; }
    std::uint64_t droppedEvents() const { return droppedEvents_; }
    std::uint64_t droppedStates() const { return droppedStates_; }

  private:
    template <typename T>
    struct Ring {
        std::vector<T> slots;
        int head = 0;
        int size = 0;
        explicit Ring(int capacity) : slots(static_cast<std::size_t>(capacity)) {}
        T& front() { return slots[static_cast<std::size_t>(head)]; }
        void push(const T& value) {
            slots[(static_cast<std::size_t>(head) + static_cast<std::size_t>(size)) %
                  slots.size()] = value;
            ++size;
        }
        void popFront() {
            head = static_cast<int>((static_cast<std::size_t>(head) + 1) % slots.size());
            --size;
        }
    };
    struct QueuedEvent {
        std::uint64_t order;
        TagEvent event;
    };
    struct QueuedState {
        std::uint64_t order;
        std::uint32_t tagId;
    };

    // Makes room for one more by dropping the oldest state; false when no state waits.
    bool dropOldestState();
    void grown();

    int capacity_;
    Ring<QueuedEvent> events_;
    Ring<QueuedState> states_;
    std::unordered_set<std::uint32_t> waiting_;  // the tags whose state is queued
    std::uint64_t nextOrder_ = 0;
    int peak_ = 0;
    std::uint64_t droppedEvents_ = 0;
    std::uint64_t droppedStates_ = 0;
};

}  // namespace site::mqtt
