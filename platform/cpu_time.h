// CPU time this process has used so far, all its threads together (GetProcessTimes on
// Windows, the process CPU clock elsewhere). Benchmarks divide it by the work done.
#pragma once

namespace os {

double processCpuSeconds();

}  // namespace os
