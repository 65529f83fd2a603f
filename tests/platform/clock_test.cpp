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

// The offset turns the local time into UTC: read as if it were UTC by the C library's gmtime
// and moved back by the offset, it is the current second since 1970.
TEST(Clock, UtcOffsetTurnsTheLocalTimeIntoUtc) {
    std::time_t before = std::time(nullptr);
    os::LocalTime now = os::localTime();
    std::time_t after = std::time(nullptr);
    EXPECT_GE(now.utcOffsetMinutes, -12 * 60);
    EXPECT_LE(now.utcOffsetMinutes, 14 * 60);
    std::tm epoch{};
    std::tm* zero = std::gmtime(&before);
    ASSERT_NE(zero, nullptr);
    epoch = *zero;
    // Seconds between `before` read as UTC and `now` read as UTC, through the same mktime, so
    // the machine's own zone cancels out.
    std::tm local{};
    local.tm_year = now.year - 1900;
    local.tm_mon = now.month - 1;
    local.tm_mday = now.day;
    local.tm_hour = now.hour;
    local.tm_min = now.minute;
    local.tm_sec = now.second;
    epoch.tm_isdst = local.tm_isdst = 0;
    double apart =
        std::difftime(std::mktime(&local), std::mktime(&epoch)) - 60.0 * now.utcOffsetMinutes;
    EXPECT_GE(apart, -2.0);
    EXPECT_LE(apart, static_cast<double>(after - before) + 2.0);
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

// Moments a history holds, each with its UTC fields: summer and winter (a zone with daylight
// saving gives them different offsets), a leap day, the first second of 1970 and a far year.
struct Moment {
    long long utcMs;
    int year, month, day, hour, minute, second;
};
const Moment MOMENTS[] = {
    {1768438800000LL, 2026, 1, 15, 1, 0, 0},     {1784077200000LL, 2026, 7, 15, 1, 0, 0},
    {1709164800000LL, 2024, 2, 29, 0, 0, 0},     {0LL, 1970, 1, 1, 0, 0, 0},
    {4102444799000LL, 2099, 12, 31, 23, 59, 59}, {1772845502999LL, 2026, 3, 7, 1, 5, 2}};

// Minutes since 1970 of a civil date and time read as UTC, by arithmetic alone.
long long civilMinutes(int y, int m, int d, int hour, int minute) {
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yearOfEra = y - era * 400;
    long long dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return (era * 146097 + dayOfEra - 719468) * 1440 + hour * 60 + minute;
}

// Each moment's local reading, moved back by the offset it carries, is the moment in UTC; and
// the local reading without its offset turns back into the same second.
TEST(Clock, HistoryTimesTurnToLocalAndBack) {
    for (const Moment& m : MOMENTS) {
        SCOPED_TRACE(m.utcMs);
        os::LocalTime local = os::localTimeAt(m.utcMs);
        EXPECT_GE(local.utcOffsetMinutes, -12 * 60);
        EXPECT_LE(local.utcOffsetMinutes, 14 * 60);
        long long localMinutes =
            civilMinutes(local.year, local.month, local.day, local.hour, local.minute);
        EXPECT_EQ(localMinutes - local.utcOffsetMinutes,
                  civilMinutes(m.year, m.month, m.day, m.hour, m.minute));
        EXPECT_EQ(local.second, m.second);

        long long back = 0;
        os::LocalTime withoutOffset = local;
        withoutOffset.utcOffsetMinutes = 12345;  // never read
        ASSERT_TRUE(os::utcMsOfLocal(withoutOffset, &back));
        EXPECT_EQ(back, m.utcMs / 1000 * 1000);
    }
}

TEST(Clock, TheCurrentMomentHasTheClocksOwnOffset) {
    os::LocalTime now = os::localTime();
    long long ms = 0;
    ASSERT_TRUE(os::utcMsOfLocal(now, &ms));
    os::LocalTime again = os::localTimeAt(ms);
    EXPECT_EQ(fields(again), fields(now));
    EXPECT_EQ(again.utcOffsetMinutes, now.utcOffsetMinutes);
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
