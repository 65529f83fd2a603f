#include "site/http/zoned_time.h"

#include <chrono>
#include <ctime>
#include <mutex>

#include "site/tag_event.h"

namespace site {
namespace http {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(int year, int month, int day) {
    std::int64_t y = month <= 2 ? year - 1 : year;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yearOfEra = y - era * 400;
    std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::int64_t utcNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string zonedTime(std::int64_t utcMs) {
    // std::localtime shares one result between its callers; the lock keeps ours apart.
    static std::mutex mutex;
    std::time_t seconds =
        static_cast<std::time_t>(utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000);
    os::LocalTime local{};
    {
        std::lock_guard<std::mutex> hold(mutex);
        std::tm* tm = std::localtime(&seconds);
        if (!tm) return "";
        local.year = tm->tm_year + 1900;
        local.month = tm->tm_mon + 1;
        local.day = tm->tm_mday;
        local.hour = tm->tm_hour;
        local.minute = tm->tm_min;
        local.second = tm->tm_sec;
        // The offset of that moment: the local fields counted as if they were UTC, less the
        // moment itself.
        std::int64_t localAsUtc = daysFromCivil(local.year, local.month, local.day) * 86400 +
                                  local.hour * 3600 + local.minute * 60 + local.second;
        local.utcOffsetMinutes = static_cast<int>((localAsUtc - seconds) / 60);
    }
    char text[ZONED_TIME_TEXT_SIZE];
    formatZonedTime(local, text);
    return text;
}

}  // namespace http
}  // namespace site
