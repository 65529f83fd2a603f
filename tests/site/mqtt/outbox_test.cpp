#include "site/mqtt/outbox.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Runs "E1" (event of tag 1), "S5" (state of tag 5) and "P" (pop) in turn and returns what
// came out, in the same words; the rest is popped at the end.
std::string run(site::mqtt::Outbox& outbox, const std::string& steps) {
    std::string out;
    auto take = [&] {
        site::mqtt::OutboxItem item;
        if (!outbox.pop(&item)) return false;
        out += (out.empty() ? "" : " ") + std::string(item.isEvent ? "E" : "S") +
               std::to_string(item.isEvent ? item.event.tagId : item.tagId);
        return true;
    };
    std::istringstream words(steps);
    std::string word;
    while (words >> word) {
        if (word == "P") {
            take();
            continue;
        }
        auto tag = static_cast<std::uint32_t>(std::stoul(word.substr(1)));
        if (word[0] == 'E') {
            TagEvent event{};
            event.tagId = tag;
            outbox.pushEvent(event);
        } else {
            outbox.pushState(tag);
        }
    }
    while (take()) {
    }
    return out;
}

// Events keep their order and are dropped only when nothing else can go; a state is queued
// once however often it changes, and the oldest state makes room first.
TEST(Outbox, KeepsEventsInOrderAndGivesUpOldStatesFirst) {
    struct Case {
        int capacity;
        const char* steps;
        const char* out;
        std::uint64_t droppedEvents;
        std::uint64_t droppedStates;
    };
    const Case cases[] = {
        {10, "E1 S5 E2 S6", "E1 S5 E2 S6", 0, 0},
        {10, "S5 E1 S5 E2 S5", "S5 E1 E2", 0, 0},  // waiting already: once
        {10, "S5 P S5", "S5 S5", 0, 0},            // sent: queued again
        {3, "S5 S6 E1 E2", "S6 E1 E2", 0, 1},      // an event pushes out the oldest state
        {2, "S5 S6 S7", "S6 S7", 0, 1},            // so does a newer state
        {2, "S5 S6 S7 S5", "S7 S5", 0, 2},         // a dropped state may come back
        {2, "E1 E2 E3", "E1 E2", 1, 0},            // only events: the newest is refused
        {2, "E1 E2 S5", "E1 E2", 0, 1},
        {3, "E1 S5 E2 E3 E4", "E1 E2 E3", 1, 1},              // the state first, then the event
        {2, "E1 E2 P E3 P E4 P E5", "E1 E2 E3 E4 E5", 0, 0},  // round the ring
        {1, "S5 S6 P S7 E1", "S6 E1", 0, 2},
    };
    for (const Case& c : cases) {
        site::mqtt::Outbox outbox(c.capacity);
        EXPECT_EQ(run(outbox, c.steps), c.out) << c.steps;
        EXPECT_EQ(outbox.droppedEvents(), c.droppedEvents) << c.steps;
        EXPECT_EQ(outbox.droppedStates(), c.droppedStates) << c.steps;
        EXPECT_EQ(outbox.size(), 0) << c.steps;
        EXPECT_LE(outbox.peak(), c.capacity) << c.steps;
    }
}

// However long the broker stays away, the outbox holds at most its capacity and counts every
// message it could not keep.
TEST(Outbox, StaysWithinItsBoundAndCountsEveryDrop) {
    site::mqtt::Outbox outbox(100);
    for (std::uint32_t k = 0; k < 1000; ++k) {
        TagEvent event{};
        event.tagId = k;
        outbox.pushEvent(event);
        outbox.pushState(k % 300);
    }
    EXPECT_EQ(outbox.size(), 100);
    EXPECT_EQ(outbox.peak(), 100);
    EXPECT_EQ(outbox.droppedEvents() + outbox.droppedStates() + 100, 2000u);
    // Every state made way for the events, which are the first hundred, in order.
    for (std::uint32_t k = 0; k < 100; ++k) {
        site::mqtt::OutboxItem item;
        ASSERT_TRUE(outbox.pop(&item));
        ASSERT_TRUE(item.isEvent);
        EXPECT_EQ(item.event.tagId, k);
    }
}

}  // namespace
