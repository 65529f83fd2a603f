// The times a question is asked with, as a table of texts and the moment each names, with the
// present and the zone fixed: a site eight hours east of UTC, the present 2026-03-07T16:00:00Z.
#include "site/query_time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The fixed present passed to every parse, so each relative form is expected as NOW plus or minus
// an offset.
constexpr std::int64_t NOW = 1772899200000LL;  // 2026-03-07T16:00:00Z
// One hour in milliseconds, 3,600,000; for example "-30m" expects NOW - HOUR / 2, which is NOW -
// 1,800,000.
constexpr std::int64_t HOUR = 3600 * 1000LL;

// The site's zone: eight hours east, no daylight saving.
bool eastEight(const os::LocalTime& local, long long* utcMs) {
    // The copy takes the caller's fields and only overwrites the offset with +480 minutes, so any
    // local reading is read as eight hours east of UTC.
    os::LocalTime zoned = local;
    zoned.utcOffsetMinutes = 8 * 60;
    *utcMs = site::utcMsOf(zoned);
    return true;
}

// A zone that can place no local time: only texts carrying their own offset can parse against it.
bool noZone(const os::LocalTime&, long long*) {
    return false;
}

struct Case {
    const char* text;
    std::int64_t expected;
};

TEST(QueryTime, ReadsEveryAcceptedForm) {
    // The expected values also show how fractions are read: ".2" gives 200 ms and ",123456" keeps
    // only its first three digits, 123 ms; "-1d12h" adds up to 36 hours.
    const Case cases[] = {
        {"now", NOW},
        {"-30m", NOW - HOUR / 2},
        {"-2h", NOW - 2 * HOUR},
        {"-45s", NOW - 45000},
        {"-7d", NOW - 7 * 24 * HOUR},
        {"-1d12h", NOW - 36 * HOUR},
        {"-0s", NOW},
        // With an offset: the offset decides, whatever the site's zone.
        {"2026-03-07T16:00:00Z", NOW},
        {"2026-03-07T16:00z", NOW},
        {"2026-03-08T00:00:00+08:00", NOW},
        {"2026-03-08T00:00+0800", NOW},
        {"2026-03-08T00:00+08", NOW},
        {"2026-03-07T10:30-05:30", NOW},
        {"2026-03-07T16:00:00.250Z", NOW + 250},
        {"2026-03-07T16:00:00.2Z", NOW + 200},
        {"2026-03-07T16:00:00,123456Z", NOW + 123},
        // Without one: the site's local time.
        {"2026-03-08T00:00", NOW},
        {"2026-03-08 00:00:00", NOW},
        {"2026-03-08t00:00:01", NOW + 1000},
        {"2026-03-08", NOW},
        {"2024-02-29T08:00", 1709164800000LL},
        {"1970-01-01T00:00Z", 0},
    };
    for (const Case& c : cases) {
        // Names the failing text in the test's output, since the table itself has no other label.
        SCOPED_TRACE(c.text);
        std::int64_t at = -1;
        std::string error;
        // Inside the loop, ASSERT ends the whole test at the first text that fails to parse, and
        // the parser's message is printed with it.
        ASSERT_TRUE(site::parseQueryTime(c.text, NOW, eastEight, &at, &error)) << error;
        EXPECT_EQ(at, c.expected);
    }
}

TEST(QueryTime, RefusesWhatNamesNoMoment) {
    // Each text must fail: a leap day in a year without one, an hour of 24, a second of 60, a time
    // before 1970, an offset past its range, a space before the offset, or text after the time.
    const std::string bad[] = {"",
                               "today",
                               "Now",
                               "-",
                               "-2",
                               "-h",
                               "-2x",
                               "-2h-",
                               "-+2h",
                               "-1234567890d",
                               "-40000d",
                               "2h",
                               "+2h",
                               "2026",
                               "2026-03",
                               "2026-3-7",
                               "2026-03-07T",
                               "2026-03-07T16",
                               "2026-03-07T16:",
                               "2026-03-07T1600",
                               "2026-03-07T24:00",
                               "2026-03-07T23:60",
                               "2026-03-07T23:59:60",
                               "2026-02-29",
                               "2025-13-01",
                               "2025-00-10",
                               "2025-04-31",
                               "1969-12-31T23:59Z",
                               "2026-03-07T16:00:00.",
                               "2026-03-07T16:00+8",
                               "2026-03-07T16:00+08:",
                               "2026-03-07T16:00+08:60",
                               "2026-03-07T16:00+19:00",
                               "2026-03-07T16:00Zulu",
                               "2026-03-07T16:00 +08:00",
                               "2026-03-07T16:00:00Z trailing",
                               "' OR 1=1 --",
                               "2026-03-07T16:00:00\n",
                               std::string("2026-03-07\0T16:00", 17)};
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        // Starting at -1 lets the check below prove that a refused text writes nothing to the
        // output.
        std::int64_t at = -1;
        std::string error;
        EXPECT_FALSE(site::parseQueryTime(text, NOW, eastEight, &at, &error));
        EXPECT_EQ(at, -1) << "left untouched";
        // Every refusal is expected to carry the same "bad time" wording, whatever part of the
        // text failed.
        EXPECT_NE(error.find("bad time"), std::string::npos);
    }
}

// A local time the zone cannot place is refused; one with an offset needs no zone.
TEST(QueryTime, ALocalTimeNeedsTheZone) {
    std::int64_t at = 0;
    std::string error;
    // The same wall time parses once the text names its offset, because the offset alone fixes the
    // moment.
    EXPECT_FALSE(site::parseQueryTime("2026-03-08T00:00", NOW, noZone, &at, &error));
    EXPECT_TRUE(site::parseQueryTime("2026-03-08T00:00+08:00", NOW, noZone, &at, &error));
    EXPECT_EQ(at, NOW);
}

TEST(QueryTime, AMessageQuotesALongTextCutShort) {
    std::int64_t at = 0;
    std::string error;
    // 5,000 characters of '9'; the message must stay under 300 characters, so it can quote only a
    // cut-short part of the text.
    std::string longText(5000, '9');
    EXPECT_FALSE(site::parseQueryTime(longText, NOW, eastEight, &at, &error));
    EXPECT_LT(error.size(), 300u);
}

TEST(QueryTime, UtcOfALocalTimeByItsOwnOffset) {
    // The offset is subtracted: 00:00 at +480 minutes is 16:00 UTC the day before, and 10:30 at
    // -330 is 10:30 + 5:30 = 16:00 UTC; 00:00:01 at offset 0 on the epoch's first day is 1,000 ms.
    EXPECT_EQ(site::utcMsOf(os::LocalTime{2026, 3, 8, 0, 0, 0, 480}), NOW);
    EXPECT_EQ(site::utcMsOf(os::LocalTime{2026, 3, 7, 10, 30, 0, -330}), NOW);
    EXPECT_EQ(site::utcMsOf(os::LocalTime{1970, 1, 1, 0, 0, 1, 0}), 1000);
}

}  // namespace
