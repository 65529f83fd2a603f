/*
 * Tests the bounded ring of tag events. A push beyond capacity is refused and counted, while
 * queued events keep their order. Closing lets a waiting pop hand out what is queued, then fail at
 * once instead of running out its timeout.
 */
#include "site/event_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TagEvent event(std::uint32_t tagId) {
    TagEvent e{};
    e.tagId = tagId;
    return e;
}

TEST(EventQueue, FullQueueDropsAndCountsNewEventsKeepingOrder) {
    EventQueue queue(2);
    EXPECT_TRUE(queue.push(event(1)));
    EXPECT_TRUE(queue.push(event(2)));
    // A third push into a capacity of two is refused, and dropped() counts it.
    EXPECT_FALSE(queue.push(event(3)));
    EXPECT_EQ(queue.dropped(), 1);
    TagEvent out;
    ASSERT_TRUE(queue.pop(&out, 0));
    EXPECT_EQ(out.tagId, 1u);
    EXPECT_TRUE(queue.push(event(4)));  // the ring wraps
    ASSERT_TRUE(queue.pop(&out, 0));
    EXPECT_EQ(out.tagId, 2u);
    ASSERT_TRUE(queue.pop(&out, 0));
    EXPECT_EQ(out.tagId, 4u);
    EXPECT_FALSE(queue.pop(&out, 0));
}

TEST(EventQueue, CloseWakesAWaitingWriterAfterWhatIsQueued) {
    EventQueue queue(4);
    queue.push(event(1));
    std::thread closer([&] { queue.close(); });
    TagEvent out;
    ASSERT_TRUE(queue.pop(&out, 10000));
    EXPECT_EQ(out.tagId, 1u);
    // Without the close this would wait the whole minute.
    EXPECT_FALSE(queue.pop(&out, 60000));
    closer.join();
    EXPECT_FALSE(queue.push(event(2)));
}

}  // namespace
