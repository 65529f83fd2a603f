/*
 * Adds the process's kernel and user CPU time, as Windows reports it, into seconds; 0.0 when the
 * times cannot be read.
 */
#include "platform/cpu_time.h"

#include <windows.h>

namespace os {
namespace {

double seconds(const FILETIME& time) {
    ULARGE_INTEGER ticks;  // 100 ns each
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    // For example, 25,000,000 ticks give 2.5 seconds.
    return static_cast<double>(ticks.QuadPart) * 1e-7;
}

}  // namespace

double processCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    return seconds(kernel) + seconds(user);
}

}  // namespace os
