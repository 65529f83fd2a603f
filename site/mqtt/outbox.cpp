/*
 * Implements the bounded outbox with two fixed rings, one for events and one for tag-state
 * requests. Both share one capacity and one rising order counter, so pop() can interleave them in
 * the order pushed. waiting_ holds the same tag ids as the state ring, which lets pushState refuse
 * duplicates.
 */
#include "site/mqtt/outbox.h"

namespace site::mqtt {

Outbox::Outbox(int capacity)
    : capacity_(capacity < 1 ? 1 : capacity), events_(capacity_), states_(capacity_) {
    waiting_.reserve(static_cast<std::size_t>(capacity_));
}

bool Outbox::dropOldestState() {
    if (states_.size == 0) return false;
    waiting_.erase(states_.front().tagId);
    states_.popFront();
    ++droppedStates_;
    return true;
}

void Outbox::grown() {
    if (size() > peak_) peak_ = size();
}

bool Outbox::pushEvent(const TagEvent& event) {
    if (size() == capacity_ && !dropOldestState()) {
        ++droppedEvents_;
        return false;
    }
    events_.push(QueuedEvent{nextOrder_++, event});
    grown();
    return true;
}

bool Outbox::pushState(std::uint32_t tagId) {
    if (waiting_.count(tagId) != 0) return false;
    if (size() == capacity_ && !dropOldestState()) {
        ++droppedStates_;
        return false;
    }
    waiting_.insert(tagId);
    states_.push(QueuedState{nextOrder_++, tagId});
    grown();
    return true;
}

bool Outbox::pop(OutboxItem* item) {
    // Example: an event of order 5 and a state of order 3 give the state first.
    bool event =
        events_.size > 0 && (states_.size == 0 || events_.front().order < states_.front().order);
    if (event) {
        item->isEvent = true;
        item->event = events_.front().event;
        events_.popFront();
        return true;
    }
    if (states_.size == 0) return false;
    item->isEvent = false;
    item->tagId = states_.front().tagId;
    waiting_.erase(item->tagId);
    states_.popFront();
    return true;
}

}  // namespace site::mqtt
