#include "platform/clock.h"

#include <windows.h>

namespace os {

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

}  // namespace os
