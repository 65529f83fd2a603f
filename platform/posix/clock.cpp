#include "platform/clock.h"

#include <time.h>

namespace os {

namespace {

LocalTime fromParts(const tm& parts) {
    return {parts.tm_year + 1900,
            parts.tm_mon + 1,
            parts.tm_mday,
            parts.tm_hour,
            parts.tm_min,
            parts.tm_sec,
            static_cast<int>(parts.tm_gmtoff / 60)};
}

// Whole seconds towards minus infinity, so that a moment before 1970 keeps its own second.
long long floorSeconds(long long ms) {
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace

LocalTime systemLocalTime() {
    time_t now = time(nullptr);
    tm parts;
    localtime_r(&now, &parts);
    return fromParts(parts);
}

LocalTime localTimeAt(long long utcMs) {
    time_t at = static_cast<time_t>(floorSeconds(utcMs));
    tm parts{};
    if (!localtime_r(&at, &parts)) return LocalTime{1970, 1, 1, 0, 0, 0, 0};
    return fromParts(parts);
}

bool utcMsOfLocal(const LocalTime& local, long long* utcMs) {
    tm parts{};
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    parts.tm_isdst = -1;
    // mktime answers -1 both for failure and for the second before 1970; only a success fills
    // in the day of the week.
    parts.tm_wday = -1;
    time_t seconds = mktime(&parts);
    if (parts.tm_wday < 0) return false;
    *utcMs = static_cast<long long>(seconds) * 1000;
    return true;
}

}  // namespace os
