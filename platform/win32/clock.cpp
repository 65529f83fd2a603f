#include "platform/clock.h"

#include <windows.h>

namespace os {

namespace {

// FILETIME counts 100 ns steps from 1601; these are the steps between 1601 and 1970.
constexpr long long EPOCH_1970_IN_FILETIME = 116444736000000000LL;

long long msOfSystemTime(const SYSTEMTIME& time) {
    FILETIME file;
    if (!SystemTimeToFileTime(&time, &file)) return 0;
    ULARGE_INTEGER steps;
    steps.LowPart = file.dwLowDateTime;
    steps.HighPart = file.dwHighDateTime;
    return (static_cast<long long>(steps.QuadPart) - EPOCH_1970_IN_FILETIME) / 10000;
}

bool systemTimeOfMs(long long ms, SYSTEMTIME* time) {
    ULARGE_INTEGER steps;
    steps.QuadPart = static_cast<unsigned long long>(ms * 10000 + EPOCH_1970_IN_FILETIME);
    FILETIME file;
    file.dwLowDateTime = steps.LowPart;
    file.dwHighDateTime = steps.HighPart;
    return FileTimeToSystemTime(&file, time) != 0;
}

}  // namespace

LocalTime systemLocalTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The bias is UTC minus local time, with the daylight part added only while it applies.
    TIME_ZONE_INFORMATION zone;
    DWORD which = GetTimeZoneInformation(&zone);
    LONG bias = zone.Bias;
    if (which == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
    if (which == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
    if (which == TIME_ZONE_ID_INVALID) bias = 0;
    return {now.wYear,
            now.wMonth,
            now.wDay,
            now.wHour,
            now.wMinute,
            now.wSecond,
            static_cast<int>(-bias)};
}

// The zone's rules of the moment's own year decide the offset, as they do on the POSIX side;
// the offset is what separates the two readings of the same instant.
LocalTime localTimeAt(long long utcMs) {
    long long seconds = utcMs >= 0 ? utcMs / 1000 : -((-utcMs + 999) / 1000);
    SYSTEMTIME utc;
    SYSTEMTIME local;
    if (!systemTimeOfMs(seconds * 1000, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return LocalTime{1970, 1, 1, 0, 0, 0, 0};
    long long offsetMs = msOfSystemTime(local) - seconds * 1000;
    return {local.wYear,
            local.wMonth,
            local.wDay,
            local.wHour,
            local.wMinute,
            local.wSecond,
            static_cast<int>(offsetMs / 60000)};
}

bool utcMsOfLocal(const LocalTime& local, long long* utcMs) {
    if (local.year < 1601 || local.year > 30827) return false;
    SYSTEMTIME given{};
    given.wYear = static_cast<WORD>(local.year);
    given.wMonth = static_cast<WORD>(local.month);
    given.wDay = static_cast<WORD>(local.day);
    given.wHour = static_cast<WORD>(local.hour);
    given.wMinute = static_cast<WORD>(local.minute);
    given.wSecond = static_cast<WORD>(local.second);
    SYSTEMTIME utc;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &given, &utc)) return false;
    *utcMs = msOfSystemTime(utc);
    return true;
}

}  // namespace os
