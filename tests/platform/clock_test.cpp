// The clocks' promises on both halves, with bounds generous enough for a loaded machine: the
// local time is the C library's local time and moves forward with it; the process's CPU time
// grows with work and stands still while the process sleeps.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <tuple>

#include "platform/cpu_time.h"
#include "platform/thread.h"

namespace {

using std::chrono::steady_clock;

auto fields(const os::LocalTime& t) {
    return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Seconds since 1970 of a local time, by the C library's own reckoning.
std::time_t secondsOf(const os::LocalTime& t) {
    std::tm parts{};
    parts.tm_year = t.year - 1900;
    parts.tm_mon = t.month - 1;
    parts.tm_mday = t.day;
    parts.tm_hour = t.hour;
    parts.tm_min = t.minute;
    parts.tm_sec = t.second;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

TEST(Clock, LocalTimeIsTheCLibrarysLocalTime) {
    std::time_t before = std::time(nullptr);
    os::LocalTime now = os::localTime();
    std::time_t after = std::time(nullptr);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    EXPECT_LE(now.second, 59);
    EXPECT_GE(secondsOf(now), before - 2);
    EXPECT_LE(secondsOf(now), after + 2);
}

TEST(Clock, LocalTimeMovesForwardAcrossASleep) {
    os::LocalTime first = os::localTime();
    os::LocalTime last = first;
    for (int k = 0; k < 12; ++k) {
        os::sleepMs(100);
        os::LocalTime next = os::localTime();
        EXPECT_GE(fields(next), fields(last)) << "never backwards";
        last = next;
    }
    std::time_t moved = secondsOf(last) - secondsOf(first);
    EXPECT_GE(moved, 1) << "1.2 s of sleep";
    EXPECT_LE(moved, 30);
}

TEST(Clock, ATestSourceReplacesTheSystemClockUntilReset) {
    os::setLocalTimeSource([] { return os::LocalTime{2021, 2, 3, 4, 5, 6}; });
    EXPECT_EQ(fields(os::localTime()), std::make_tuple(2021, 2, 3, 4, 5, 6));
    os::setLocalTimeSource(nullptr);
    EXPECT_NEAR(static_cast<double>(secondsOf(os::localTime())),
                static_cast<double>(std::time(nullptr)), 2.0);
}

TEST(CpuTime, GrowsWithWorkAndNotWithSleep) {
    double start = os::processCpuSeconds();
    EXPECT_GE(start, 0.0);
    // Busy until the process has used 0.2 s more, with a generous limit in wall time.
    auto giveUp = steady_clock::now() + std::chrono::seconds(30);
    volatile unsigned sink = 0;
    double used = start;
    while (used - start < 0.2 && steady_clock::now() < giveUp) {
        for (int k = 0; k < 100000; ++k) sink = sink + static_cast<unsigned>(k);
        used = os::processCpuSeconds();
    }
    EXPECT_GE(used - start, 0.2) << "30 s of busy work showed no CPU time";

    double beforeSleep = os::processCpuSeconds();
    os::sleepMs(600);
    double afterSleep = os::processCpuSeconds();
    EXPECT_GE(afterSleep, beforeSleep) << "never backwards";
    EXPECT_LT(afterSleep - beforeSleep, 0.3) << "a sleep of 0.6 s costs next to no CPU time";
}

}  // namespace
