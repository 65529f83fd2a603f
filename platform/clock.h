// The local wall clock (GetLocalTime on Windows, localtime_r elsewhere). Tests replace the
// source to fix the time.
#pragma once

namespace os {

struct LocalTime {
    int year;    // e.g. 2026
    int month;   // 1..12
    int day;     // 1..31
    int hour;    // 0..23
    int minute;  // 0..59
    int second;  // 0..59
    // Local time minus UTC, in minutes (east positive), so a time can be shown unambiguously.
    int utcOffsetMinutes = 0;
};

LocalTime localTime();

using LocalTimeSource = LocalTime (*)();
// A null source restores the system clock.
void setLocalTimeSource(LocalTimeSource source);

}  // namespace os
