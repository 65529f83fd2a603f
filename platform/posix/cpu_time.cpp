/*
 * Reads the process CPU clock and joins its seconds and nanoseconds into fractional seconds.
 */
#include "platform/cpu_time.h"

#include <time.h>

namespace os {

double processCpuSeconds() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

}  // namespace os
