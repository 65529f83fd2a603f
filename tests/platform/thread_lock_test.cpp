// The thread and lock services: a body finds its own context, and setting a lock up again
// (start-up code run twice) neither frees a held lock nor breaks one in use.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/lock.h"
#include "platform/thread.h"
#include "tests/support/eventually.h"

namespace {

TEST(Thread, EachBodyGetsItsOwnContext) {
    struct Slot {
        int value = 0;
        int seen = -1;
    };
    Slot slots[3] = {{7}, {11}, {13}};
    os::Thread threads[3];
    auto body = [](void* context) {
        auto* slot = static_cast<Slot*>(context);
        slot->seen = slot->value;
    };
    for (int k = 0; k < 3; ++k) {
        threads[k] = os::startThread(body, &slots[k]);
        ASSERT_NE(threads[k].handle, nullptr);
    }
    for (os::Thread& thread : threads) os::joinThread(thread);
    for (const Slot& slot : slots) EXPECT_EQ(slot.seen, slot.value);
}

struct Contender {
    os::Lock* lock;
    std::atomic<bool> inside{false};

    static void run(void* context) {
        auto* self = static_cast<Contender*>(context);
        self->lock->enter();
        self->inside = true;
        self->lock->leave();
    }
};

TEST(Lock, SettingUpAgainKeepsAHeldLockHeld) {
    os::Lock lock;
    lock.init();
    lock.enter();
    lock.init();
    Contender other{&lock};
    os::Thread thread = os::startThread(Contender::run, &other);
    ASSERT_NE(thread.handle, nullptr);
    // Not a timing check: a lock that the second init freed lets the other thread in well
    // within this wait, a held one never does.
    os::sleepMs(200);
    EXPECT_FALSE(other.inside.load()) << "the second init let another thread in";
    lock.leave();
    EXPECT_TRUE(eventually([&] { return other.inside.load(); }));
    os::joinThread(thread);
}

// Threads that all set the lock up as they start must still exclude each other.
TEST(Lock, SetUpFromSeveralThreadsAtOnceStillExcludes) {
    struct Shared {
        os::Lock lock;
        long counter = 0;
    } shared;
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 20000;
    auto body = [](void* context) {
        auto* s = static_cast<Shared*>(context);
        s->lock.init();
        for (int k = 0; k < ROUNDS; ++k) {
            os::LockGuard hold(s->lock);
            s->counter = s->counter + 1;
        }
    };
    os::Thread threads[THREADS];
    for (os::Thread& thread : threads) {
        thread = os::startThread(body, &shared);
        ASSERT_NE(thread.handle, nullptr);
    }
    for (os::Thread& thread : threads) os::joinThread(thread);
    EXPECT_EQ(shared.counter, static_cast<long>(THREADS) * ROUNDS);
}

}  // namespace
