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

// The local time of the moment `utcMs` (milliseconds since 1970, UTC) with the offset in force
// then, by this machine's zone rules: a history's times shown as the site lived them.
LocalTime localTimeAt(long long utcMs);
// The UTC milliseconds of a local time given without an offset (its utcOffsetMinutes is not
// read), by this machine's zone rules; false for a time the C library cannot place. A time that
// a clock change skips or repeats is placed as the system places it.
bool utcMsOfLocal(const LocalTime& local, long long* utcMs);

using LocalTimeSource = LocalTime (*)();
// A null source restores the system clock.
void setLocalTimeSource(LocalTimeSource source);

}  // namespace os
